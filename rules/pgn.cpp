#include "rules/pgn.h"

namespace kl {

namespace {

constexpr std::size_t kMaxLine = 79;  // the export format's limit: within 80 columns

// A tag value with its backslashes and quotes escaped and line breaks made spaces.
std::string tag(const std::string& name, const std::string& value) {
    std::string escaped;
    for (char c : value) {
        if (c == '\\' || c == '"') {
            escaped += '\\';
        }
        escaped += (c == '\n' || c == '\r') ? ' ' : c;
    }
    return "[" + name + " \"" + escaped + "\"]\n";
}

// Words joined by single spaces, a new line before a word that would pass the limit.
class Wrapper {
  public:
    void add(const std::string& word) {
        if (!line_.empty() && line_.size() + 1 + word.size() > kMaxLine) {
            text_ += line_ + "\n";
            line_.clear();
        }
        line_ += (line_.empty() ? "" : " ") + word;
    }
    std::string finish() { return text_ + line_ + "\n"; }

  private:
    std::string text_;
    std::string line_;
};

}  // namespace

std::string writePgn(const PgnGame& game) {
    std::string out;
    out += tag("Event", game.event);
    out += tag("Site", game.site);
    out += tag("Date", game.date);
    out += tag("Round", "-");
    out += tag("White", game.white);
    out += tag("Black", game.black);
    out += tag("Result", game.result);
    out += tag("Variant", kPgnVariant);
    if (!game.termination.empty()) {
        out += tag("Termination", game.termination);
    }
    out += "\n";

    Wrapper movetext;
    // A comment holds no closing brace; the rules text is ours and has none.
    std::string comment = std::string("{") + kPgnRulesComment + "}";
    std::size_t start = 0;
    for (std::size_t i = 0; i <= comment.size(); ++i) {
        if (i == comment.size() || comment[i] == ' ') {
            movetext.add(comment.substr(start, i - start));
            start = i + 1;
        }
    }
    for (std::size_t ply = 0; ply < game.moves.size(); ++ply) {
        if (ply % 2 == 0) {
            movetext.add(std::to_string(ply / 2 + 1) + ".");
        }
        movetext.add(game.moves[ply]);
    }
    movetext.add(game.result);
    return out + movetext.finish();
}

}  // namespace kl
