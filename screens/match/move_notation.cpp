/*
 * Turns moves into text: each is recorded with its notation when made, collected in a list, and
 * written out as rows or as a PGN. The list must be built through appendMove, which keeps the
 * sides strictly alternating from side one; the row and PGN writers use the order alone and never
 * look at a record's side.
 */
#include "screens/match/move_notation.h"

#include "rules/fen.h"
#include "rules/notation.h"
#include "rules/pgn.h"

namespace kl {

MoveRecord describeMove(const BoardModel& before, Side side, int pieceId, SquareCode to) {
    MoveRecord move;
    move.side = side;
    move.pieceId = pieceId;
    move.to = to;
    const Piece* piece = before.piece(side, pieceId);
    // With no such piece, `from` keeps its default and the flags stay false.
    if (piece == nullptr) {
        move.san = "?";
        return move;
    }
    move.from = SquareCode::of(piece->record.CurrentRow, piece->record.CurrentColumn);
    move.captured = before.occupied(opponent(side), to.row(), to.column());
    move.san = moveToSan(before, side, pieceId, to.row(), to.column()).value_or("?");
    move.mate = move.san.ends_with('#');
    // Mate is written "#" without a "+", so check has to be derived from both.
    move.check = move.mate || move.san.ends_with('+');
    return move;
}

MoveRecord passedTurn(Side side) {
    MoveRecord move;
    move.side = side;
    move.pass = true;
    move.san = "--";
    return move;
}

// For example, side two moving first on an empty list stores "--" for side one, then the move.
void appendMove(std::vector<MoveRecord>& moves, MoveRecord move) {
    const Side due = moves.empty() ? Side::One : opponent(moves.back().side);
    if (move.side != due) {
        moves.push_back(passedTurn(due));
    }
    moves.push_back(std::move(move));
}

std::vector<std::string> moveListRows(const std::vector<MoveRecord>& moves) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < moves.size(); ++i) {
        // Even indexes open a row: index 2 starts "2. " and index 3 is appended to it.
        if (i % 2 == 0) {
            rows.push_back(std::to_string(i / 2 + 1) + ". " + moves[i].san);
        } else {
            rows.back() += "  " + moves[i].san;
        }
    }
    return rows;
}

std::string pgnText(const GameHeaders& headers, const std::vector<MoveRecord>& moves) {
    PgnGame game;
    if (headers.friendly) {
        game.event = "Knightline friendly match";
    }
    game.date = headers.date;
    game.white = headers.white;
    game.black = headers.black;
    game.result = !headers.winner ? "*" : *headers.winner == Side::One ? "1-0" : "0-1";
    game.termination = headers.termination;
    for (const MoveRecord& move : moves) {
        game.moves.push_back(move.san);
    }
    return writePgn(game);
}

std::string fileNamePart(const std::string& name) {
    std::string out;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        const bool keep = byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_';
        out += keep ? c : '_';
    }
    // Whole characters only: a cut never splits a UTF-8 sequence.
    constexpr std::size_t kLongest = 60;
    if (out.size() > kLongest) {
        std::size_t cut = kLongest;
        // out[cut] is the first byte dropped. If a three-byte character fills bytes 59 to 61,
        // out[60] is a continuation byte, so the cut steps back to 59 and the whole character
        // goes.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        out.resize(cut);
    }
    return out.empty() ? "_" : out;
}

}  // namespace kl
