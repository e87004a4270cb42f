#pragma once
// Drag and drop of the own pieces, beside click and click: a drag picks the piece up (as a
// click on it does: its targets show) and carries it under the pointer; a drop on one of its
// targets is a click on that square, anywhere else puts the piece back, still picked up.
// It lives on the own side's pieces, so it hears the presses on them only.

#include <optional>

#include "platform/pointer_input.h"
#include "platform/screen_object.h"
#include "screens/match/match_view.h"

namespace kl {

class PieceDrag final : public Behaviour, public PointerListener {
  public:
    // The view and the input outlive it: all three live on the match screen.
    PieceDrag(MatchView& view, MatchViewInput& input, Side mySide)
        : view_(view), input_(input), mySide_(mySide) {}

    void onPointerMove(const PointerEvent& event) override;
    void onPointerUp(const PointerEvent& event) override;
    void onPointerCancel() override;

  private:
    MatchView& view_;
    MatchViewInput& input_;
    Side mySide_;
    // A drag that began on a piece that could not be picked up is carried no further.
    bool refused_ = false;
};

}  // namespace kl
