#pragma once
// What the match screen keeps for one side besides the board model: its pieces' screen
// objects, whether the local player may move and hand over, the piece that execution moves,
// the piece sliding to its square, and the row of the pieces it took.

#include <optional>
#include <string>
#include <vector>

#include "platform/screen_object.h"

namespace kl {

class SideState {
  public:
    // The pieces' screen objects, indexed by piece id like the board model's arrays.
    void addPieceObject(ScreenObject* object) { pieceObjects_.push_back(object); }
    const std::vector<ScreenObject*>& pieceObjects() const { return pieceObjects_; }
    // nullptr for an id that is not in the array.
    ScreenObject* pieceObject(int id) const {
        return id >= 0 && id < static_cast<int>(pieceObjects_.size())
                   ? pieceObjects_[static_cast<std::size_t>(id)]
                   : nullptr;
    }

    // The local player may select a piece of this side now: from the start of the own turn
    // until the move of the turn is made.
    bool canMoveAPiece() const { return canMoveAPiece_; }
    void setCanMoveAPiece(bool can) { canMoveAPiece_ = can; }
    // The block after the start or after a hand-over has ended: the own turn counts down and
    // the end of the opponent's turn is noticed.
    bool canSwitchTurn() const { return canSwitchTurn_; }
    void setCanSwitchTurn(bool can) { canSwitchTurn_ = can; }

    // The piece that execution moves: set by a selection, or from the opponent's record.
    const std::optional<int>& currentPiece() const { return currentPiece_; }
    void setCurrentPiece(int id) { currentPiece_ = id; }

    // The piece sliding to its new square, and the point it slides to.
    const std::optional<int>& pieceToMove() const { return pieceToMove_; }
    Vec2 positionToMoveTo() const { return positionToMoveTo_; }
    void setPieceToMove(int id) { pieceToMove_ = id; }
    void setPositionToMoveTo(Vec2 to) { positionToMoveTo_ = to; }
    void endSlide() { pieceToMove_.reset(); }

    // The taken-pieces row: the places of the pieces this side took, in the order taken.
    void addTakenPlace(ScreenObject* place) { takenPieces_.push_back(place); }
    const std::vector<ScreenObject*>& takenPieces() const { return takenPieces_; }
    int takenIndex() const { return takenIndex_; }
    void resetTakenIndex() { takenIndex_ = 0; }
    // The next free place (nullptr once the row is full); the index moves on either way.
    ScreenObject* takeNextPlace() {
        ScreenObject* place = takenIndex_ < static_cast<int>(takenPieces_.size())
                                  ? takenPieces_[static_cast<std::size_t>(takenIndex_)]
                                  : nullptr;
        ++takenIndex_;
        return place;
    }

    // This side's pictures by kind number (0..6): a piece of it taken by the other side is
    // shown in the other side's row with its picture.
    void addPicture(std::string picture) { images_.push_back(std::move(picture)); }
    const std::vector<std::string>& images() const { return images_; }

  private:
    std::vector<ScreenObject*> pieceObjects_;
    bool canMoveAPiece_ = false;
    bool canSwitchTurn_ = false;
    std::optional<int> currentPiece_;
    std::optional<int> pieceToMove_;
    Vec2 positionToMoveTo_;
    std::vector<ScreenObject*> takenPieces_;
    std::vector<std::string> images_;
    int takenIndex_ = 0;
};

}  // namespace kl
