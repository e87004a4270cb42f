#include "screens/match/move_notation.h"

#include "rules/move_generation.h"

namespace kl {

namespace {

char pieceLetter(PieceKind kind) {
    switch (kind) {
        case PieceKind::Rook:
            return 'R';
        case PieceKind::Knight:
            return 'N';
        case PieceKind::Bishop:
            return 'B';
        case PieceKind::Queen:
            return 'Q';
        case PieceKind::King:
            return 'K';
        default:
            return '\0';
    }
}

char fileOf(SquareCode square) {
    return static_cast<char>('a' + square.column() - 1);
}

char rankOf(SquareCode square) {
    return static_cast<char>('0' + 9 - square.row());
}

// What tells the moving piece apart from the others of its kind that could go to the same
// square: its file when that is enough, else its rank, else both.
std::string disambiguation(const BoardModel& before, Side side, int pieceId, SquareCode from,
                           SquareCode to) {
    BoardModel board = before;
    const PieceKind kind = board.pieces(side)[static_cast<std::size_t>(pieceId)].kind();
    bool rival = false, sameFile = false, sameRank = false;
    const auto& pieces = board.pieces(side);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece other = pieces[i];
        if (static_cast<int>(i) == pieceId || other.kind() != kind || !other.imageEnabled ||
            !onBoard(other.record.CurrentRow, other.record.CurrentColumn)) {
            continue;
        }
        bool reaches = false;
        for (const SquareCode& target : legalTargets(board, side, static_cast<int>(i))) {
            reaches = reaches || target == to;
        }
        if (reaches) {
            rival = true;
            sameFile = sameFile || other.record.CurrentColumn == from.column();
            sameRank = sameRank || other.record.CurrentRow == from.row();
        }
    }
    if (!rival) {
        return "";
    }
    if (!sameFile) {
        return std::string(1, fileOf(from));
    }
    if (!sameRank) {
        return std::string(1, rankOf(from));
    }
    return squareName(from);
}

// A PGN tag value: backslash and quote escaped, no line breaks.
std::string tagValue(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += (c == '\n' || c == '\r') ? ' ' : c;
    }
    return out;
}

}  // namespace

std::string squareName(SquareCode square) {
    return {fileOf(square), rankOf(square)};
}

MoveRecord describeMove(const BoardModel& before, Side side, int pieceId, SquareCode to, bool check,
                        bool mate) {
    MoveRecord move;
    move.side = side;
    move.pieceId = pieceId;
    move.to = to;
    move.check = check;
    move.mate = mate;
    const Piece* piece = before.piece(side, pieceId);
    if (piece == nullptr) {
        move.san = "?";
        return move;
    }
    move.from = SquareCode::of(piece->record.CurrentRow, piece->record.CurrentColumn);
    move.captured = before.occupied(opponent(side), to.row(), to.column());
    std::string san;
    if (const char letter = pieceLetter(piece->kind()); letter != '\0') {
        san += letter;
        san += disambiguation(before, side, pieceId, move.from, to);
    } else if (move.captured) {
        san += fileOf(move.from);
    }
    if (move.captured) {
        san += 'x';
    }
    san += squareName(to);
    if (mate) {
        san += '#';
    } else if (check) {
        san += '+';
    }
    move.san = std::move(san);
    return move;
}

MoveRecord passedTurn(Side side) {
    MoveRecord move;
    move.side = side;
    move.pass = true;
    move.san = "--";
    return move;
}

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
        if (i % 2 == 0) {
            rows.push_back(std::to_string(i / 2 + 1) + ". " + moves[i].san);
        } else {
            rows.back() += "  " + moves[i].san;
        }
    }
    return rows;
}

std::string pgnText(const GameHeaders& headers, const std::vector<MoveRecord>& moves) {
    const std::string result = !headers.winner ? "*" : *headers.winner == Side::One ? "1-0" : "0-1";
    std::string out;
    auto tag = [&out](const char* name, const std::string& value) {
        out += "[" + std::string(name) + " \"" + tagValue(value) + "\"]\n";
    };
    tag("Event", headers.friendly ? "Knightline friendly match" : "Knightline match");
    tag("Site", "Knightline");
    tag("Date", headers.date);
    tag("Round", "-");
    tag("White", headers.white);
    tag("Black", headers.black);
    tag("Result", result);
    tag("Variant", "Knightline: no castling, en passant, promotion or draws");
    if (!headers.termination.empty()) {
        tag("Termination", headers.termination);
    }
    out += '\n';

    std::string line;
    auto put = [&out, &line](const std::string& token) {
        if (!line.empty() && line.size() + 1 + token.size() > 79) {
            out += line + '\n';
            line.clear();
        }
        line += (line.empty() ? "" : " ") + token;
    };
    for (std::size_t i = 0; i < moves.size(); ++i) {
        if (i % 2 == 0) {
            put(std::to_string(i / 2 + 1) + ".");
        }
        put(moves[i].san);
    }
    put(result);
    out += line + '\n';
    return out;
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
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        out.resize(cut);
    }
    return out.empty() ? "_" : out;
}

}  // namespace kl
