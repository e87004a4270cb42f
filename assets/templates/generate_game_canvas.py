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
SQUARE = 120
BOARD_LEFT = (W - 8 * SQUARE) // 2
BOARD_TOP = 360
# The strips above and below the board: a player's name and the pieces that player took.
TOP_STRIP = 310
BOTTOM_STRIP = BOARD_TOP + 8 * SQUARE + 50
# Under the board: the turn lines and the Done button on the left, the move list on the right.
LEFT_COLUMN = 300
MOVE_LIST = (830, 1590)
MOVE_LIST_SIZE = (460, 340)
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


def text_with_shadow(name, at, size, font, color=TEXT, bold=True, text="", align=None,
                     data=None):
    label = {"text": text, "color": color, "size": font, "bold": bold}
    if align:
        label["align"] = align
    shadow = dict(label, color=SHADOW)
    extra = {"data": data} if data else {}
    return [
        node(name + "Shadow", (at[0] + 4, at[1] + 4), size, label=shadow),
        node(name, at, size, label=label, **extra),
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
    """Right of the name in its strip, in the order taken."""
    spacing = 42
    first = 442
    images = []
    for i in range(15):
        images.append(node("Taken%d" % i, (first + i * spacing, y), (40, 40),
                           image={"enabled": False, "raycast": False}))
    centre = first + 7 * spacing
    return node(name, (centre, y), (15 * spacing, 50), children=images)


def name_line(name, y):
    """A player's name and colour, left of the taken pieces in its strip."""
    return text_with_shadow(name, (225, y), (370, 56), 34, align="left")


def selected_square():
    """Marks the square of the piece picked up; moved there by the match screen."""
    return node("SelectedSquare", square_centre(1, 1), (SQUARE, SQUARE), active=False,
                image={"color": "#F5D04A73", "raycast": False})


def check_square():
    """Under the king in check, on both devices; moved there by the match screen."""
    return node("CheckSquare", square_centre(1, 1), (SQUARE, SQUARE), active=False,
                image={"color": "#E5484DCC", "raycast": False})


def coordinates():
    """Files along the bottom edge (File1 at the left) and ranks along the left edge (Rank1 at
    the top), in the colour of the other squares; the match screen writes them, turned with
    the board."""
    labels = []
    for k in range(1, 9):
        x, y = square_centre(8, k)
        colour = DARK if (8 + k) % 2 == 0 else LIGHT
        labels.append(node("File%d" % k, (x + SQUARE / 2 - 14, y + SQUARE / 2 - 17), (28, 34),
                           label={"text": "abcdefgh"[k - 1], "color": colour, "size": 24, "bold": True}))
    for r in range(1, 9):
        x, y = square_centre(r, 1)
        colour = DARK if (r + 1) % 2 == 0 else LIGHT
        labels.append(node("Rank%d" % r, (x - SQUARE / 2 + 13, y - SQUARE / 2 + 18), (26, 34),
                           label={"text": str(9 - r), "color": colour, "size": 24, "bold": True}))
    return node("BoardCoordinates", (W / 2, BOARD_TOP + 4 * SQUARE), children=labels)


def drag_piece():
    """The piece under the pointer while it is dragged; clicks pass through to the squares."""
    return node("DragPiece", (W / 2, H / 2), (SQUARE * 1.15, SQUARE * 1.15), active=False,
                image={"picture": "piece/white/pawn", "raycast": False})


def time_up_notice():
    """"Time's up" over the middle of the board for two seconds after a turn ran out."""
    at = (W / 2, BOARD_TOP + 4 * SQUARE)
    return node("TimeUpNotice", at, (560, 140), active=False,
                image={"color": "#E05A5AEE", "radius": 40, "raycast": False},
                children=[node("TimeUpText", at, (540, 120),
                               label={"text": "Time's up", "color": TEXT, "size": 66, "bold": True})])


def move_list():
    """The moves of both sides, a row per move number; scrolls with the wheel or a drag."""
    rows = {"rowHeight": "44", "rowSpacing": "4"}
    return node("MoveList", MOVE_LIST, MOVE_LIST_SIZE, data=rows,
                image={"color": PANEL, "radius": 24, "raycast": False},
                children=[node("MoveListContent", MOVE_LIST, (MOVE_LIST_SIZE[0] - 20, MOVE_LIST_SIZE[1] - 20))])


def move_row():
    """One row of the move list: "12. Nf3 Nc6"."""
    at = (W / 2, H / 2)
    return relative(node("MoveRow", at, (440, 44), children=[
        node("Text", (at[0] + 10, at[1]), (420, 44),
             label={"text": "", "color": TEXT, "size": 32, "bold": False, "align": "left"})]), at)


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


def speech_bubble(name, y):
    """A phrase over its player's name, at the left of the strip: it covers neither the board
    nor the taken pieces to its right. The opponent's rests in the top strip, one's own in
    the bottom one; the match screen swaps them when the opponent sits at the bottom."""
    at = (220, y)
    text = {"text": "", "color": "#1B2330", "size": 34, "bold": True}
    return node(name + "Anim", at, (400, 84), alpha=0,
                image={"color": "#FFFFFF", "radius": 40, "raycast": False},
                animator={"initial": "Hidden", "states": {
                    "Hidden": {"alpha": [[0, 0.0]]},
                    "Play": {"duration": 0.35, "scale": [[0, 0.6], [0.22, 1.08], [0.35, 1.0]],
                             "alpha": [[0, 0.0], [0.15, 1.0]], "offsetY": [[0, 40], [0.35, 0]]},
                    "Idle": {"duration": 0.3, "alpha": [[0, 1.0], [0.3, 0.0]]}}},
                children=[
                    node(name + "TextShadow", (at[0] + 3, at[1] + 3), (370, 76),
                         label=dict(text, color="#00000022")),
                    node(name + "Text", at, (370, 76), label=text),
                ])


def result_panel():
    """Under the board, where the turn lines were: the final position stays in view."""
    x = LEFT_COLUMN
    at = (x, 1590)
    return node("WinOrLosePanel", at, (560, 350), active=False,
                image={"color": "#1C2431", "radius": 36}, children=[
                    *text_with_shadow("WinOrLoseText", (x, 1484), (540, 132), 50),
                    node("ResultCoinsText", (x, 1584), (540, 46),
                         label={"text": "", "color": "#F5C542", "size": 36, "bold": True}),
                    small_button("ResultLeaveButton", (x - 178, 1690), (158, 90), "Leave", "#2A3546", 34),
                    small_button("RematchButton", (x, 1690), (176, 90), "Rematch", "#2EBD6B", 34),
                    small_button("CopyGameButton", (x + 178, 1690), (158, 90), "Copy PGN", "#2A3546", 28),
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
    done_at = (LEFT_COLUMN, BANNER_TOP - 85)
    children = [
        node("Background", (W / 2, H / 2), (W, H), image={"color": BACKGROUND, "raycast": False}),
        node("HeaderPanel", (W / 2, 150), (1000, 220), image={"color": PANEL, "radius": 36, "raycast": False}),
        *text_with_shadow("TimerText", (W / 2, 150), (400, 110), 88),
        leave_button(),
        chat_button(),
        *name_line("EnemyNameText", TOP_STRIP),
        taken_row("P2TakenPieces", TOP_STRIP),
        node("BoardFrame", board_centre, (8 * SQUARE + 24, 8 * SQUARE + 24),
             image={"color": "#0B1017", "radius": 18, "raycast": False}),
        board_squares(),
        check_square(),
        selected_square(),
        coordinates(),
        highlights(),
        markers(),
        pieces(1),
        pieces(2),
        drag_piece(),
        *name_line("MyNameText", BOTTOM_STRIP),
        taken_row("P1TakenPieces", BOTTOM_STRIP),
        *text_with_shadow("MyTurnText", (LEFT_COLUMN, 1455), (560, 70), 56),
        # The status line: warnings ("Check!", the opponent's absence) in red, the store's
        # state in the neutral colour.
        *text_with_shadow("CheckText", (LEFT_COLUMN, 1520), (560, 60), 40, color="#FF5A5F",
                          data={"alertColor": "#FF5A5F", "neutralColor": TEXT}),
        move_list(),
        node("DoneReminderAnim", done_at, (440, 130), scale=0,
             image={"color": "#2EBD6B59", "radius": 66, "raycast": False},
             animator={"initial": "Idle", "states": {
                 "Idle": {},
                 "DoneReminder": {"duration": 1.2, "loop": True,
                                  "scale": [[0, 1.0], [0.6, 1.12], [1.2, 1.0]],
                                  "alpha": [[0, 1.0], [0.6, 0.45], [1.2, 1.0]]}}}),
        node("FinishRoundButton", done_at, (380, 110), active=False, button={},
             image={"color": "#2EBD6B", "radius": 34},
             children=[node("Label", done_at, (380, 110),
                            label={"text": "Done", "color": TEXT, "size": 56, "bold": True})]),
        time_up_notice(),
        chat_panel(),
        speech_bubble("EnemyMessage", TOP_STRIP),
        speech_bubble("OwnMessage", BOTTOM_STRIP),
        result_panel(),
        leave_confirmation(),
        kind_pictures("P1Images", "white"),
        kind_pictures("P2Images", "black"),
        node("ClickSfx", sound={"clip": "click"}),
        node("TickSfx", sound={"clip": "tick", "volume": 0.5}),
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
    for name, tree in (("GameCanvas", canvas()), ("PhraseButton", phrase_button()), ("MoveRow", move_row())):
        with open(os.path.join(here, name + ".json"), "w") as f:
            f.write(dump(tree) + "\n")
