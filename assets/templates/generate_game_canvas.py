#!/usr/bin/env python3
"""Writes GameCanvas.json, the match screen template.

The board has 64 squares, 64 move markers, 64 highlights and 32 pieces; writing them by
hand invites mistakes, so this script lays them out. Run it after changing the layout:
    python3 assets/templates/generate_game_canvas.py
Positions below are canvas positions (1080 x 1920, origin top-left, y down); the script
turns them into positions relative to each parent's centre.
"""
import json
import os

W, H = 1080, 1920
SQUARE = 128
BOARD_LEFT = (W - 8 * SQUARE) // 2
BOARD_TOP = 380
# The bottom 150 units are the banner advertisement's band: no control may sit there.
BANNER_TOP = H - 150

LIGHT = "#E9EDF0"
DARK = "#7C98AB"
BACKGROUND = "#121821"
PANEL = "#1C2431"
SHADOW = "#00000099"
TEXT = "#FFFFFF"

# Ids 0-7: the back row from column 1 to 8; ids 8-15: the pawns from column 1 to 8.
BACK_ROW = ["Rook", "Knight", "Bishop", "Queen", "King", "Bishop", "Knight", "Rook"]
KIND_PICTURES = ["none", "pawn", "rook", "bishop", "queen", "knight", "king"]


def square_centre(row, column):
    return (BOARD_LEFT + (column - 0.5) * SQUARE, BOARD_TOP + (row - 0.5) * SQUARE)


def node(name, at=None, size=None, children=(), **extra):
    n = {"name": name}
    if at is not None:
        n["_at"] = at
    if size is not None:
        n["size"] = list(size)
    n.update(extra)
    if children:
        n["children"] = list(children)
    return n


def relative(n, parent_at):
    """Replaces canvas positions by positions relative to the parent's centre."""
    at = n.pop("_at", parent_at)
    if at != parent_at:
        n["pos"] = [round(at[0] - parent_at[0], 3), round(at[1] - parent_at[1], 3)]
    for c in n.get("children", []):
        relative(c, at)
    # Keep "children" last so the file reads top-down.
    if "children" in n:
        n["children"] = n.pop("children")
    return n


def text_with_shadow(name, at, size, font, color=TEXT, bold=True, text=""):
    label = {"text": text, "color": color, "size": font, "bold": bold}
    shadow = dict(label, color=SHADOW)
    return [
        node(name + "Shadow", (at[0] + 4, at[1] + 4), size, label=shadow),
        node(name, at, size, label=label),
    ]


def board_squares():
    rows = []
    for r in range(1, 9):
        cells = []
        for c in range(1, 9):
            colour = LIGHT if (r + c) % 2 == 0 else DARK
            cells.append(node("Tile%d%d" % (r, c), square_centre(r, c), (SQUARE, SQUARE),
                              image={"color": colour, "raycast": False}))
        rows.append(node("TileRow%d" % r, square_centre(r, 4.5), children=cells))
    return node("BoardSquares", (W / 2, BOARD_TOP + 4 * SQUARE), children=rows)


def highlights():
    rows = []
    edge = 10
    for r in range(1, 9):
        cells = []
        for c in range(1, 9):
            x, y = square_centre(r, c)
            half = SQUARE / 2 - edge / 2
            bars = [
                node("Top", (x, y - half), (SQUARE, edge), image={"raycast": False}),
                node("Bottom", (x, y + half), (SQUARE, edge), image={"raycast": False}),
                node("Left", (x - half, y), (edge, SQUARE), image={"raycast": False}),
                node("Right", (x + half, y), (edge, SQUARE), image={"raycast": False}),
            ]
            cells.append(node("Highlight%d%d" % (r, c), (x, y), (SQUARE, SQUARE), active=False,
                              children=bars))
        rows.append(node("HighlightRow%d" % r, square_centre(r, 4.5), children=cells))
    return node("BoardHighlights", (W / 2, BOARD_TOP + 4 * SQUARE), children=rows)


def markers():
    rows = []
    for r in range(1, 9):
        cells = []
        for c in range(1, 9):
            at = square_centre(r, c)
            marker = node("Marker", at, (SQUARE, SQUARE), active=False, button={},
                          image={"picture": "marker", "color": "#10182499"})
            cells.append(node("Square%d%d" % (r, c), at, (SQUARE, SQUARE), children=[marker]))
        rows.append(node("Row%d" % r, square_centre(r, 4.5), children=cells))
    return node("Board", (W / 2, BOARD_TOP + 4 * SQUARE), children=rows)


def pieces(side):
    colour = "white" if side == 1 else "black"
    back, pawns = (8, 7) if side == 1 else (1, 2)
    out = []
    for i, kind in enumerate(BACK_ROW + ["Pawn"] * 8):
        row = back if i < 8 else pawns
        column = i % 8 + 1
        out.append(node("P%d%s%d" % (side, kind, column), square_centre(row, column), (SQUARE, SQUARE),
                        tag="P%dPieces" % side, button={},
                        image={"picture": "piece/%s/%s" % (colour, kind.lower())},
                        data={"Tag": kind, "CurrentRow": row, "CurrentColumn": column}))
    return node("BoardP%dPieces" % side, (W / 2, H / 2), children=out)


def taken_row(name, y):
    spacing = 66
    images = []
    for i in range(15):
        x = W / 2 + (i - 7) * spacing
        images.append(node("Taken%d" % i, (x, y), (60, 60), image={"enabled": False, "raycast": False}))
    return node(name, (W / 2, y), (15 * spacing, 70), children=images)


def kind_pictures(name, colour):
    pics = [node("Kind%d" % k, (W / 2, H / 2), (60, 60), image={"picture": "piece/%s/%s" % (colour, p)})
            for k, p in enumerate(KIND_PICTURES)]
    return node(name, (W / 2, H / 2), active=False, children=pics)


def small_button(name, at, size, caption, colour, font):
    return node(name, at, size, button={}, image={"color": colour, "radius": min(size[1] // 2, 40)},
                children=[node("Label", at, size, label={"text": caption, "color": TEXT, "size": font,
                                                         "bold": True})])


def leave_button():
    return small_button("LeaveButton", (130, 150), (150, 96), "Leave", "#2A3546", 36)


def chat_button():
    """Child 0 is the icon, child 1 the label; the match screen swaps them when the panel opens."""
    at = (950, 150)
    return node("ChatButton", at, (130, 110), button={}, image={"color": "#2A3546", "radius": 40},
                children=[
                    node("Icon", at, (84, 60), image={"color": TEXT, "radius": 24, "raycast": False}),
                    node("Label", (at[0], at[1] - 11.7), (84, 60),
                         label={"text": "...", "color": "#000000", "size": 40, "bold": True}),
                ])


def chat_panel():
    at = (W / 2, 1230)
    size = (1000, 540)
    return node("ChatPanel", at, size, active=False, image={"color": PANEL, "radius": 36}, children=[
        node("GridParent", at, size, grid={"cell": [232, 110], "spacing": [14, 14], "padding": [0, 18],
                                           "columns": 4}),
    ])


def speech_bubble():
    """The opponent's phrase; it rests at (400, 450) and pops up over the top of the board."""
    at = (400, 450)
    text = {"text": "", "color": "#1B2330", "size": 46, "bold": True}
    return node("EnemyMessageAnim", at, (600, 120), alpha=0,
                image={"color": "#FFFFFF", "radius": 44, "raycast": False},
                animator={"initial": "Hidden", "states": {
                    "Hidden": {"alpha": [[0, 0.0]]},
                    "Play": {"duration": 0.35, "scale": [[0, 0.6], [0.22, 1.08], [0.35, 1.0]],
                             "alpha": [[0, 0.0], [0.15, 1.0]], "offsetY": [[0, 40], [0.35, 0]]},
                    "Idle": {"duration": 0.3, "alpha": [[0, 1.0], [0.3, 0.0]]}}},
                children=[
                    node("EnemyMessageTextShadow", (at[0] + 3, at[1] + 3), (560, 100),
                         label=dict(text, color="#00000022")),
                    node("EnemyMessageText", at, (560, 100), label=text),
                ])


def result_panel():
    at = (W / 2, 960)
    return node("WinOrLosePanel", at, (900, 600), active=False,
                image={"color": "#1C2431", "radius": 44}, children=[
                    *text_with_shadow("WinOrLoseText", (at[0], 880), (840, 260), 84),
                    small_button("RematchButton", (at[0], 1140), (460, 120), "Rematch", "#2EBD6B", 52),
                ])


def leave_confirmation():
    """Pops up while the animation parameter "Pop" is true."""
    at = (W / 2, 960)
    title = {"text": "Leave the match?", "color": TEXT, "size": 60, "bold": True}
    note = {"text": "Leaving counts as a loss.", "color": "#9AA7B8", "size": 40, "bold": False}
    return node("LeaveConfirmationAnim", at, (860, 520), scale=0,
                image={"color": "#1C2431", "radius": 44},
                animator={"transitions": [{"parameter": "Pop", "value": True, "to": "Open"},
                                          {"parameter": "Pop", "value": False, "to": "Closed"}],
                          "states": {"Open": {"duration": 0.26,
                                              "scale": [[0, 0.0], [0.18, 1.06], [0.26, 1.0]]},
                                     "Closed": {}}},
                children=[
                    node("TitleShadow", (at[0] + 4, 854), (800, 90), label=dict(title, color=SHADOW)),
                    node("Title", (at[0], 850), (800, 90), label=title),
                    node("Note", (at[0], 930), (800, 60), label=note),
                    small_button("YesButton", (at[0] - 190, 1080), (340, 120), "Leave", "#E05A5A", 50),
                    small_button("NoButton", (at[0] + 190, 1080), (340, 120), "Stay", "#2A3546", 50),
                ])


def phrase_button():
    """A quick-chat phrase; child 0 is its text."""
    at = (W / 2, H / 2)
    return relative(node("PhraseButton", at, (232, 110), button={},
                         image={"color": "#2A3546", "radius": 30}, children=[
                             node("Text", at, (220, 100), label={"text": "", "color": TEXT, "size": 34,
                                                                 "bold": True})]), at)


def canvas():
    board_centre = (W / 2, BOARD_TOP + 4 * SQUARE)
    # The reminder pulses to 1.12 times its height; at its largest it still ends above the
    # banner's band.
    done_at = (W / 2, BANNER_TOP - 79)
    children = [
        node("Background", (W / 2, H / 2), (W, H), image={"color": BACKGROUND, "raycast": False}),
        node("HeaderPanel", (W / 2, 150), (1000, 220), image={"color": PANEL, "radius": 36, "raycast": False}),
        *text_with_shadow("EnemyNameText", (W / 2, 105), (700, 80), 54),
        *text_with_shadow("TimerText", (W / 2, 200), (400, 90), 76),
        leave_button(),
        chat_button(),
        taken_row("P2TakenPieces", 300),
        node("BoardFrame", board_centre, (8 * SQUARE + 24, 8 * SQUARE + 24),
             image={"color": "#0B1017", "radius": 18, "raycast": False}),
        board_squares(),
        highlights(),
        markers(),
        pieces(1),
        pieces(2),
        taken_row("P1TakenPieces", BOARD_TOP + 8 * SQUARE + 66),
        *text_with_shadow("MyTurnText", (W / 2, 1535), (900, 80), 62),
        *text_with_shadow("CheckText", (W / 2, 1598), (900, 70), 52, color="#FF5A5F"),
        node("DoneReminderAnim", done_at, (460, 140), scale=0,
             image={"color": "#2EBD6B59", "radius": 66, "raycast": False},
             animator={"initial": "Idle", "states": {
                 "Idle": {},
                 "DoneReminder": {"duration": 1.2, "loop": True,
                                  "scale": [[0, 1.0], [0.6, 1.12], [1.2, 1.0]],
                                  "alpha": [[0, 1.0], [0.6, 0.45], [1.2, 1.0]]}}}),
        node("FinishRoundButton", done_at, (400, 120), active=False, button={},
             image={"color": "#2EBD6B", "radius": 34},
             children=[node("Label", done_at, (400, 120),
                            label={"text": "Done", "color": TEXT, "size": 56, "bold": True})]),
        chat_panel(),
        speech_bubble(),
        result_panel(),
        leave_confirmation(),
        kind_pictures("P1Images", "white"),
        kind_pictures("P2Images", "black"),
        node("ClickSfx", sound={"clip": "click"}),
        node("MovePieceSfx", sound={"clip": "move"}),
    ]
    return relative(node("GameCanvas", (W / 2, H / 2), (W, H), children=children), (0, 0))


def dump(n, indent=0):
    """One node per line, children indented below it."""
    pad = " " * indent
    flat = {k: v for k, v in n.items() if k != "children"}
    head = json.dumps(flat, separators=(", ", ": "))
    if "children" not in n:
        return pad + head
    kids = ",\n".join(dump(c, indent + 2) for c in n["children"])
    return pad + head[:-1] + ', "children": [\n' + kids + "\n" + pad + "]}"


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for name, tree in (("GameCanvas", canvas()), ("PhraseButton", phrase_button())):
        with open(os.path.join(here, name + ".json"), "w") as f:
            f.write(dump(tree) + "\n")
