#!/usr/bin/env python3
"""Writes LoginCanvas.json, MenuCanvas.json, LeaderBoardElement.json and QuitConfirm.json.

The login screen, the main menu and the leaderboard row share one look with the match
screen (colours, rounded panels, white bold text over a soft shadow). Run it after
changing the layout:
    python3 assets/templates/generate_menu_login.py
Positions are canvas positions (1080 x 1920, origin top-left, y down), as in
generate_game_canvas.py, whose helpers this script uses.
"""
import os

from generate_game_canvas import BACKGROUND, PANEL, SHADOW, TEXT, H, W, dump, node, relative, text_with_shadow

ACCENT = "#2EBD6B"      # the main action of a screen
SECONDARY = "#2A3546"   # other buttons
FIELD = "#F3F5F8"
FIELD_TEXT = "#1B2330"
MUTED = "#9AA7B8"
ERROR = "#FF8A80"
CARD = "#1C2431"
GOLD = "#FFD54F"


def label(text, size, color=TEXT, bold=True, align="center"):
    return {"text": text, "color": color, "size": size, "bold": bold, "align": align}


def button(name, at, size, caption, color=SECONDARY, font=52, caption_name="Label", **extra):
    return node(name, at, size, button={}, image={"color": color, "radius": min(size[1] // 2, 44)},
                children=[node(caption_name, at, size, label=label(caption, font))], **extra)


def field(name, at, placeholder, password=False, limit=0):
    spec = {"placeholder": placeholder, "password": password}
    if limit:
        spec["limit"] = limit
    return node(name, at, (820, 120), input=spec, image={"color": FIELD, "radius": 26},
                label=label("", 48, FIELD_TEXT, bold=False, align="left"))


def title(at):
    return [
        *text_with_shadow("TitleText", at, (1000, 140), 112, text="Knightline"),
        node("SubtitleText", (at[0], at[1] + 100), (1000, 60),
             label=label("Chess for two, anywhere", 42, MUTED, bold=False)),
    ]


def login_canvas():
    cx = W / 2
    login = node("LoginObject", (cx, 1000), (900, 560), children=[
        node("LoginCard", (cx, 1000), (900, 560), image={"color": CARD, "radius": 40, "raycast": False}),
        field("LoginUsername", (cx, 850), "User name", limit=30),
        field("LoginPassword", (cx, 1000), "Password", password=True),
        button("LoginButton", (cx, 1170), (820, 130), "Login", color=ACCENT, font=56),
    ])
    register = node("RegisterObject", (cx, 1075), (900, 710), active=False, children=[
        node("RegisterCard", (cx, 1075), (900, 710), image={"color": CARD, "radius": 40, "raycast": False}),
        field("RegisterUsername", (cx, 850), "User name", limit=30),
        field("RegisterPassword", (cx, 1000), "Password", password=True),
        field("RegisterConfirmPassword", (cx, 1150), "Confirm password", password=True),
        button("RegisterButton", (cx, 1320), (820, 130), "Register", color=ACCENT, font=56),
    ])
    children = [
        node("Background", (cx, H / 2), (W, H), image={"color": BACKGROUND, "raycast": False}),
        *title((cx, 420)),
        login,
        register,
        # The status line: progress in the neutral text colour, errors in red.
        node("ErrorText", (cx, 1510), (960, 130), label=label("", 44, ERROR, bold=False),
             data={"progressColor": TEXT, "errorColor": ERROR}),
        node("SwitchHint", (cx, 1640), (900, 50), label=label("or", 38, MUTED, bold=False)),
        button("SwitchButton", (cx, 1740), (520, 110), "Register", font=48, caption_name="SwitchButtonText"),
        node("LoggingInPanel", (cx, H / 2), (W, H), active=False,
             image={"color": "#0B1017E6"},  # catches clicks while the automatic login runs
             children=[*text_with_shadow("LoggingInText", (cx, H / 2), (900, 100), 64, text="Logging in...")]),
        node("ClickSfx", sound={"clip": "click"}),
    ]
    return relative(node("LoginCanvas", (cx, H / 2), (W, H), children=children), (0, 0))


def switch(name, bar, at, caption):
    """A round switch with a caption; the bar across it shows while the setting is off."""
    return node(name, at, (150, 150), button={}, image={"color": SECONDARY, "radius": 75}, children=[
        node("Icon", at, (150, 150), label=label(caption, 40)),
        node(bar, at, (120, 12), active=False, image={"color": ERROR, "radius": 6, "raycast": False}),
    ])


def wide_switch(name, bar, at, size, caption):
    """A switch with a longer caption, drawn like the round ones; it starts off (bar shown)."""
    return node(name, at, size, button={}, image={"color": SECONDARY, "radius": size[1] // 2}, children=[
        node("Icon", at, size, label=label(caption, 36)),
        node(bar, (at[0], at[1] + 4), (size[0] - 60, 8), image={"color": ERROR, "radius": 6, "raycast": False}),
    ])


def menu_canvas():
    cx = W / 2
    tutorial_lines = [
        ("How to play", [
            "Click one of your pieces, then a dot to move it there; a ring marks a piece you can take.",
            "Pieces move as in chess, but there is no castling, no en passant, no promotion and no draw.",
            "A king is never taken: a move that leaves yours attacked is not offered.",
            "A side with no legal move at the start of its turn loses, in check or not.",
        ]),
        ("Turns", [
            "After your move press Done to hand the turn over.",
            "You have 90 seconds a turn; when they run out the turn passes by itself.",
        ]),
        ("Coins", [
            "A win brings 100 coins, a loss costs 100. Your rank title follows your coins.",
            "Play pairs you with a player of your band: below 1000, 1000s, 2000s, 3000s, 4000 up.",
            "Type the same game code as a friend to meet whatever your coins; no coins change.",
        ]),
        ("Leaving", [
            "The leave button ends the match as a loss; your opponent wins the coins.",
            "Stay away from the app too long during a match and you lose it.",
        ]),
    ]
    lines = []
    y = 300
    for heading, texts in tutorial_lines:
        lines.append(node("TutorialHeading%d" % (len(lines) + 1), (cx, y), (840, 70),
                          label=label(heading, 46, GOLD)))
        y += 66
        for text in texts:
            lines.append(node("TutorialLine%d" % (len(lines) + 1), (cx, y + 28), (860, 100),
                              label=label(text, 34, TEXT, bold=False)))
            y += 104
        y += 14
    tutorial = node("TutorialPanel", (cx, H / 2), (W, H), active=False, children=[
        node("TutorialShade", (cx, H / 2), (W, H), image={"color": "#0B1017EE"}),
        node("TutorialCard", (cx, 970), (980, 1780), image={"color": CARD, "radius": 40, "raycast": False}),
        *text_with_shadow("TutorialTitle", (cx, 180), (900, 100), 68, text="Tutorial"),
        *lines,
        button("TutorialBackButton", (cx, 1780), (520, 110), "Back", font=50),
    ])
    leaderboard = node("MainLeaderBoardPanel", (cx, H / 2), (W, H), active=False, children=[
        node("LeaderboardShade", (cx, H / 2), (W, H), image={"color": "#0B1017EE"}),
        node("LeaderboardCard", (cx, 930), (960, 1500), image={"color": CARD, "radius": 40, "raycast": False}),
        *text_with_shadow("LeaderboardTitle", (cx, 270), (900, 100), 72, text="Leaderboard"),
        # Rows stack from the top of the card, one per account, in order; the window shows
        # the rows that fit and scrolls with the wheel or a drag.
        node("LeaderboardScroll", (cx, 872), (900, 1064), data={"rowHeight": "84", "rowSpacing": "12"},
             children=[node("LeaderBoardElementParent", (cx, 872), (900, 1064))]),
        # The player's own row and rank, always in view under the list.
        node("LeaderboardOwnRow", (cx, 1458), (880, 84), image={"color": PANEL, "radius": 20, "raycast": False},
             children=[node("Text", (cx + 10, 1458), (820, 84), label=label("", 42, GOLD, bold=True,
                                                                             align="left"))]),
        button("LeaderboardCloseButton", (cx, 1580), (520, 120), "Close", font=52),
    ])
    this_ui = node("ThisUI", (cx, H / 2), (W, H), children=[
        *title((cx, 260)),
        node("ProfileCard", (cx, 640), (940, 300), image={"color": CARD, "radius": 40, "raycast": False}),
        *text_with_shadow("NameText", (cx, 575), (880, 90), 64),
        node("CoinsText", (cx, 680), (880, 70), label=label("", 46, GOLD)),
        field("GameCodeField", (cx, 930), "Game code (optional)", limit=30),
        button("PlayButton", (cx, 1110), (820, 160), "Play", color=ACCENT, font=72),
        button("StopLookingButton", (cx, 1110), (820, 160), "Stop looking", color="#E05A5A", font=60, active=False),
        node("Message", (cx, 1250), (900, 80), active=False, label=label("", 46, TEXT, bold=False)),
        # Under Play while idle: the computer at the level shown beside it (a press cycles it).
        button("ComputerButton", (cx - 110, 1262), (600, 100), "Play the computer", font=44),
        button("ComputerLevelButton", (cx + 310, 1262), (200, 100), "Level 1", color="#3A4A60", font=40),
        # While looking, in the place of the idle buttons, after a while with nobody found.
        button("ComputerOfferButton", (cx, 1390), (820, 120), "Nobody is looking. Play the computer?",
               color="#3A6EA5", font=36, active=False),
        button("LeaderboardButton", (cx - 210, 1390), (400, 120), "Leaderboard", font=46),
        button("TutorialButton", (cx + 210, 1390), (400, 120), "Tutorial", font=46),
        switch("MusicButton", "MusicBar", (205, 1560), "Music"),
        switch("SfxButton", "SfxBar", (395, 1560), "Sound"),
        wide_switch("BoardSideButton", "BoardSideBar", (730, 1560), (440, 150), "My pieces\nat the bottom"),
        button("SwitchAccountButton", (cx - 210, 1760), (400, 110), "Switch account", font=42),
        button("QuitButton", (cx + 210, 1760), (400, 110), "Quit", font=42),
    ])
    children = [
        node("Background", (cx, H / 2), (W, H), image={"color": BACKGROUND, "raycast": False}),
        this_ui,
        leaderboard,
        tutorial,
        node("ClickSfx", sound={"clip": "click"}),
    ]
    return relative(node("MenuCanvas", (cx, H / 2), (W, H), children=children), (0, 0))


def leaderboard_row():
    at = (W / 2, 100)
    return relative(node("LeaderBoardElement", at, (880, 84), tag="LeaderboardElement",
                         image={"color": PANEL, "radius": 20, "raycast": False}, children=[
                             node("Text", (at[0] + 10, at[1]), (820, 84), label=label("", 42, TEXT, bold=False,
                                                                                    align="left")),
                         ]), at)


def quit_confirm():
    """The question the app asks over any screen when the window is closed during a match."""
    cx, cy = W / 2, H / 2
    return relative(node("QuitConfirm", (cx, cy), (W, H), children=[
        node("QuitShade", (cx, cy), (W, H), image={"color": "#0B1017B0"}),  # takes the clicks
        node("QuitCard", (cx, cy), (880, 460), image={"color": CARD, "radius": 40, "raycast": False}),
        *text_with_shadow("QuitTitle", (cx, cy - 140), (820, 90), 60, text="Leave the match?"),
        node("QuitLine", (cx, cy - 50), (820, 70), label=label("It counts as a loss", 44, GOLD, bold=False)),
        button("QuitYesButton", (cx - 200, cy + 110), (340, 120), "Yes", color="#E05A5A", font=52),
        button("QuitNoButton", (cx + 200, cy + 110), (340, 120), "No", font=52),
    ]), (0, 0))


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for name, tree in (("LoginCanvas", login_canvas()), ("MenuCanvas", menu_canvas()),
                       ("LeaderBoardElement", leaderboard_row()), ("QuitConfirm", quit_confirm())):
        with open(os.path.join(here, name + ".json"), "w") as f:
            f.write(dump(tree) + "\n")
