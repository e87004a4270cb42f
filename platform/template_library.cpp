/*
 * Loads screen templates from JSON and makes live objects of them. TemplateLibrary::find returns a
 * cached tree or reads the file and passes it to add, which parses it through parseTemplate and a
 * fresh Reader. Reader::node fills one TemplateNode and calls itself for the children.
 * buildFromTemplate then copies such a tree into new ScreenObjects, leaving the template ready for
 * further use.
 */
#include "platform/template_library.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace kl {

using nlohmann::json;

namespace {

// Every reader takes defaults for what is absent and refuses values of the wrong type.
struct Reader {
    // Doubles as the failure flag: the value readers return a fallback and carry on, and node()
    // tests this text at its end.
    std::string error;

    bool fail(const std::string& what) {
        // The first message wins, as it is nearest the cause. A numeric "name" reports that it
        // must be a string, and the later complaint about a missing name does not replace it.
        if (error.empty()) {
            error = what;
        }
        return false;
    }

    float number(const json& j, const char* key, float fallback) {
        auto it = j.find(key);
        if (it == j.end()) {
            return fallback;
        }
        if (!it->is_number()) {
            // The comma runs fail() for its message, drops its result and returns the fallback.
            return fail(std::string("'") + key + "' must be a number"), fallback;
        }
        return it->get<float>();
    }
    bool boolean(const json& j, const char* key, bool fallback) {
        auto it = j.find(key);
        if (it == j.end()) {
            return fallback;
        }
        if (!it->is_boolean()) {
            return fail(std::string("'") + key + "' must be true or false"), fallback;
        }
        return it->get<bool>();
    }
    std::string text(const json& j, const char* key, const std::string& fallback) {
        auto it = j.find(key);
        if (it == j.end()) {
            return fallback;
        }
        if (!it->is_string()) {
            return fail(std::string("'") + key + "' must be a string"), fallback;
        }
        return it->get<std::string>();
    }
    Color color(const json& j, const char* key, Color fallback) {
        auto it = j.find(key);
        if (it == j.end()) {
            return fallback;
        }
        // A value that is no string and a string that fromHtml refuses both fall through to the
        // same message.
        if (it->is_string()) {
            if (auto c = Color::fromHtml(it->get<std::string>())) {
                return *c;
            }
        }
        fail(std::string("'") + key + "' must be a colour like \"#RRGGBB\"");
        return fallback;
    }
    // A single number fills all three axes, and a pair keeps the fallback's z. With a fallback of
    // {1, 1, 1}, 2 gives {2, 2, 2} and [2, 3] gives {2, 3, 1}.
    Vec3 vector(const json& j, const char* key, Vec3 fallback) {
        auto it = j.find(key);
        if (it == j.end()) {
            return fallback;
        }
        if (it->is_number()) {
            const float v = it->get<float>();
            return {v, v, v};
        }
        if (!it->is_array() || it->size() < 2 || it->size() > 3) {
            return fail(std::string("'") + key + "' must be [x, y] or [x, y, z]"), fallback;
        }
        Vec3 v = fallback;
        for (std::size_t i = 0; i < it->size(); ++i) {
            if (!(*it)[i].is_number()) {
                // Returns the untouched fallback, not the partly filled `v`.
                return fail(std::string("'") + key + "' needs numbers"), fallback;
            }
            const float f = (*it)[i].get<float>();
            (i == 0 ? v.x : i == 1 ? v.y : v.z) = f;
        }
        return v;
    }

    // Reads an animation track as [time, value] pairs in file order, without sorting them or
    // checking that times rise. One bad pair discards the whole track and records an error.
    std::vector<AnimationKey> keys(const json& state, const char* key) {
        std::vector<AnimationKey> out;
        auto it = state.find(key);
        if (it == state.end()) {
            return out;
        }
        if (!it->is_array()) {
            return fail(std::string("'") + key + "' must be a list of [time, value]"), out;
        }
        for (const json& k : *it) {
            if (!k.is_array() || k.size() != 2 || !k[0].is_number() || !k[1].is_number()) {
                fail(std::string("'") + key + "' must be a list of [time, value]");
                return {};
            }
            out.push_back({k[0].get<float>(), k[1].get<float>()});
        }
        return out;
    }

    // Fills `out` from one JSON object and its children. Structural faults return false at once,
    // while a wrongly typed value only sets `error` and lets reading go on to the end. On false,
    // `out` may be partly filled and must not be used.
    bool node(const json& j, TemplateNode& out) {
        if (!j.is_object()) {
            return fail("a template node must be an object");
        }
        out.name = text(j, "name", "");
        if (out.name.empty()) {
            return fail("a template node needs a name");
        }
        out.tag = text(j, "tag", "");
        out.active = boolean(j, "active", true);
        const Vec3 pos = vector(j, "pos", {});
        // Only x and y count for a position; a third number is accepted and dropped. The size
        // below is treated alike.
        out.position = {pos.x, pos.y, 0.0f};
        out.scale = vector(j, "scale", {1.0f, 1.0f, 1.0f});
        const Vec3 size = vector(j, "size", {});
        out.size = {size.x, size.y};
        out.alpha = number(j, "alpha", 1.0f);

        // A part exists on the node only if its key is present, so "image": {} gives an image with
        // all defaults, while leaving the key out gives none. The blocks below follow the same
        // pattern.
        if (auto it = j.find("image"); it != j.end()) {
            Image image;
            image.enabled = boolean(*it, "enabled", true);
            image.picture = text(*it, "picture", "");
            image.color = color(*it, "color", Color::white());
            image.raycastTarget = boolean(*it, "raycast", true);
            image.cornerRadius = number(*it, "radius", 0.0f);
            out.image = image;
        }
        if (auto it = j.find("label"); it != j.end()) {
            Label label;
            label.text = text(*it, "text", "");
            label.color = color(*it, "color", Color::white());
            // The cast cuts fractions off, so 47.9 becomes 47.
            label.fontSize = static_cast<int>(number(*it, "size", 48.0f));
            label.bold = boolean(*it, "bold", false);
            // Any text other than "left" or "right" is centred, without an error.
            const std::string align = text(*it, "align", "center");
            label.align = align == "left"    ? TextAlign::Left
                          : align == "right" ? TextAlign::Right
                                             : TextAlign::Center;
            out.label = label;
        }
        if (auto it = j.find("button"); it != j.end()) {
            Button button;
            button.enabled = boolean(*it, "enabled", true);
            button.interactable = boolean(*it, "interactable", true);
            out.button = button;
        }
        if (auto it = j.find("input"); it != j.end()) {
            TextInput input;
            input.text = text(*it, "text", "");
            input.placeholder = text(*it, "placeholder", "");
            input.characterLimit = static_cast<int>(number(*it, "limit", 0.0f));
            input.password = boolean(*it, "password", false);
            out.textInput = input;
        }
        if (auto it = j.find("sound"); it != j.end()) {
            SoundSource sound;
            sound.clip = text(*it, "clip", "");
            sound.volume = number(*it, "volume", 1.0f);
            sound.loop = boolean(*it, "loop", false);
            out.sound = sound;
        }
        if (auto it = j.find("animator"); it != j.end()) {
            Animator animator;
            // States are keyed by name. A "states" value that is not an object is passed over
            // without an error, and so is a "transitions" value that is not a list.
            if (auto states = it->find("states"); states != it->end() && states->is_object()) {
                for (auto s = states->begin(); s != states->end(); ++s) {
                    AnimationState state;
                    state.duration = number(s.value(), "duration", 0.0f);
                    state.loop = boolean(s.value(), "loop", false);
                    state.scale = keys(s.value(), "scale");
                    state.alpha = keys(s.value(), "alpha");
                    state.offsetY = keys(s.value(), "offsetY");
                    animator.states[s.key()] = state;
                }
            }
            if (auto transitions = it->find("transitions");
                transitions != it->end() && transitions->is_array()) {
                for (const json& t : *transitions) {
                    // Transitions keep their file order. One without a "value" takes true.
                    animator.transitions.push_back(
                        {text(t, "parameter", ""), boolean(t, "value", true), text(t, "to", "")});
                }
            }
            const std::string initial = text(*it, "initial", "");
            if (!initial.empty()) {
                // Starts only after the states and transitions are filled in, so the initial state
                // is chosen on a complete animator.
                animator.play(initial);
            }
            out.animator = animator;
        }
        if (auto it = j.find("grid"); it != j.end()) {
            GridLayout grid;
            const Vec3 cell = vector(*it, "cell", {});
            const Vec3 spacing = vector(*it, "spacing", {});
            const Vec3 padding = vector(*it, "padding", {});
            grid.cellSize = {cell.x, cell.y};
            grid.spacing = {spacing.x, spacing.y};
            grid.padding = {padding.x, padding.y};
            grid.columns = static_cast<int>(number(*it, "columns", 1.0f));
            // Tested after the cast, so 0.5 is cut to 0 and refused as well. An absent key gives
            // one column.
            if (grid.columns < 1) {
                return fail("'columns' must be 1 or more");
            }
            out.grid = grid;
        }
        if (auto it = j.find("data"); it != j.end()) {
            if (!it->is_object()) {
                return fail("'data' must be an object");
            }
            // All data is kept as text: the integer 7 is stored as "7". Fractions, booleans, null
            // and nested values are refused.
            for (auto d = it->begin(); d != it->end(); ++d) {
                if (d->is_string()) {
                    out.data[d.key()] = d->get<std::string>();
                } else if (d->is_number_integer()) {
                    out.data[d.key()] = std::to_string(d->get<long long>());
                } else {
                    return fail("'data' values must be strings or integers");
                }
            }
        }
        if (auto it = j.find("children"); it != j.end()) {
            if (!it->is_array()) {
                return fail("'children' must be a list");
            }
            out.children.reserve(it->size());
            for (const json& c : *it) {
                TemplateNode child;
                // The child shares this Reader, so its message is already in `error` and the
                // failure passes straight up. An error recorded earlier on the parent also makes
                // its first child return false, with the parent's message kept.
                if (!node(c, child)) {
                    return false;
                }
                out.children.push_back(std::move(child));
            }
        }
        // Turns an error noted by any value reader above into a failure of the node.
        return error.empty();
    }
};

}  // namespace

std::expected<TemplateNode, std::string> parseTemplate(const std::string& jsonText) {
    // With exceptions switched off, malformed text gives a discarded value instead of a throw.
    json j = json::parse(jsonText, nullptr, false);
    if (j.is_discarded()) {
        return std::unexpected("not valid JSON");
    }
    Reader reader;
    TemplateNode node;
    if (!reader.node(j, node)) {
        // Each path on which node() returns false has set a message, so this text is not empty.
        return std::unexpected(reader.error);
    }
    return node;
}

// Builds the object and, by recursion, its whole subtree. Every part is copied, so later changes
// to an object do not reach the template or other objects built from it. The caller owns the root,
// and each child is handed to its parent in template order.
std::unique_ptr<ScreenObject> buildFromTemplate(const TemplateNode& node) {
    auto object = std::make_unique<ScreenObject>(node.name);
    object->tag = node.tag;
    object->setActive(node.active);
    object->localPosition = node.position;
    object->localScale = node.scale;
    object->size = node.size;
    object->alpha = node.alpha;
    object->button = node.button;
    object->label = node.label;
    object->image = node.image;
    object->textInput = node.textInput;
    object->animator = node.animator;
    object->sound = node.sound;
    object->data = node.data;
    object->grid = node.grid;
    for (const TemplateNode& child : node.children) {
        object->addChild(buildFromTemplate(child));
    }
    return object;
}

TemplateLibrary::TemplateLibrary(std::string directory) : directory_(std::move(directory)) {}

// Returns a pointer the library owns, or null with the reason in lastError_. The cache is asked
// first, so a template given to add() is found without a file being read. Failures are not cached:
// the next call tries the file again.
const TemplateNode* TemplateLibrary::find(const std::string& name) {
    if (auto it = loaded_.find(name); it != loaded_.end()) {
        return it->second.get();
    }
    // Template names are our own constants; still, never let one walk out of the folder.
    if (name.empty() || name.find('/') != std::string::npos ||
        name.find("..") != std::string::npos) {
        lastError_ = "bad template name '" + name + "'";
        return nullptr;
    }
    std::ifstream in(directory_ + "/" + name + ".json", std::ios::binary);
    if (!in) {
        lastError_ = "template '" + name + "' not found in " + directory_;
        return nullptr;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (auto added = add(name, text.str()); !added) {
        lastError_ = added.error();
        return nullptr;
    }
    return loaded_[name].get();
}

// Parses the text and stores it under `name`, replacing a template already there. The replaced
// tree is destroyed, so pointers find() returned for that name must not be used afterwards.
std::expected<void, std::string> TemplateLibrary::add(const std::string& name,
                                                      const std::string& jsonText) {
    auto parsed = parseTemplate(jsonText);
    // Leaves before the map is touched, so a failed add keeps the earlier template of that name.
    if (!parsed) {
        return std::unexpected("template '" + name + "': " + parsed.error());
    }
    loaded_[name] = std::make_unique<TemplateNode>(std::move(*parsed));
    return {};
}

}  // namespace kl
