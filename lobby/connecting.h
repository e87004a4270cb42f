#pragma once
// The main menu's controller. Its static fields are the process-wide shared state through
// which the login screen, the main menu and the match screen hand values to each other.
// They are read and written on the main thread only.

#include <optional>
#include <string>

class Connecting {
  public:
    static inline std::string Username = "default";
    static inline std::string GameCode = "0";
    static inline bool isInGame = false;
    static inline std::string enemyUsername = "default1";
    static inline bool isMyTurn = false;
    static inline int CurrentPieceId = 0;
    static inline int FinalMoveRow = 0;
    static inline int FinalMoveColumn = 0;
    static inline int RoundTimer = 90;
    static inline bool isLookingForGame = false;
    // Base address of the game store for the next match; none until the store is chosen.
    static inline std::optional<std::string> CurrentGameLink;
};
