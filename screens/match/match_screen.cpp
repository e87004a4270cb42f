#include "screens/match/match_screen.h"

#include "platform/required_widgets.h"
#include "screens/match/match_controller.h"

namespace kl {

std::expected<MatchController*, std::string> openMatchScreen(const ControllerContext& context,
                                                             MainMenuLink& menu) {
    Scene& scene = context.services.scene;
    ScreenObject* canvas = scene.instantiate(context.settings.gameCanvas);
    if (canvas == nullptr) {
        return std::unexpected("match screen template '" + context.settings.gameCanvas +
                               "' is missing");
    }
    // Every widget that MatchController finds on its screen.
    const auto widgets = requireWidgets(*canvas, "match screen",
                                        {"BoardP1Pieces",
                                         "BoardP2Pieces",
                                         "P1Images",
                                         "P2Images",
                                         "P1TakenPieces",
                                         "P2TakenPieces",
                                         "Board",
                                         "BoardHighlights",
                                         "ClickSfx",
                                         "MovePieceSfx",
                                         "FinishRoundButton",
                                         "DoneReminderAnim",
                                         "CheckText",
                                         "CheckTextShadow",
                                         "TimerText",
                                         "TimerTextShadow",
                                         "MyTurnText",
                                         "MyTurnTextShadow",
                                         "EnemyNameText",
                                         "EnemyNameTextShadow",
                                         "RematchButton",
                                         "LeaveButton",
                                         "YesButton",
                                         "NoButton",
                                         "LeaveConfirmationAnim",
                                         "WinOrLosePanel",
                                         "WinOrLoseText",
                                         "WinOrLoseTextShadow",
                                         "ChatPanel",
                                         "ChatButton",
                                         "GridParent",
                                         "EnemyMessageAnim",
                                         "EnemyMessageText",
                                         "EnemyMessageTextShadow",
                                         "OwnMessageAnim",
                                         "OwnMessageText",
                                         "OwnMessageTextShadow",
                                         "MyNameText",
                                         "MyNameTextShadow",
                                         "TickSfx",
                                         "TimeUpNotice",
                                         "SelectedSquare",
                                         "ResultCoinsText",
                                         "ResultLeaveButton",
                                         "CopyGameButton",
                                         "MoveList",
                                         "MoveListContent"});
    if (!widgets) {
        scene.destroy(*canvas);
        return std::unexpected(widgets.error());
    }
    MatchController& game = canvas->addBehaviour<MatchController>(context, menu, *canvas);
    game.start();
    return &game;
}

}  // namespace kl
