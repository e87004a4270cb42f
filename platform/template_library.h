#pragma once
// Screen templates are data files (`<name>.json` under the templates folder). Each describes
// a tree of screen objects with their widgets; loading one builds a subtree.

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen_object.h"

namespace kl {

struct TemplateNode {
    std::string name;
    std::string tag;
    bool active = true;
    Vec3 position;
    Vec3 scale{1.0f, 1.0f, 1.0f};
    Vec2 size;
    float alpha = 1.0f;
    std::optional<Button> button;
    std::optional<Label> label;
    std::optional<Image> image;
    std::optional<TextInput> textInput;
    std::optional<Animator> animator;
    std::optional<SoundSource> sound;
    std::optional<GridLayout> grid;
    std::map<std::string, std::string> data;
    std::vector<TemplateNode> children;
};

// Parses one template's JSON text.
std::expected<TemplateNode, std::string> parseTemplate(const std::string& jsonText);

// Builds the screen objects of a template subtree.
std::unique_ptr<ScreenObject> buildFromTemplate(const TemplateNode& node);

class TemplateLibrary {
  public:
    explicit TemplateLibrary(std::string directory);
    // The template of that name, loaded on first use; nullptr if missing or invalid
    // (`lastError()` says why: a lookup that screens make by name, through Scene::instantiate).
    const TemplateNode* find(const std::string& name);
    // Adds or replaces a template from text (tests, generated templates).
    std::expected<void, std::string> add(const std::string& name, const std::string& jsonText);
    const std::string& lastError() const { return lastError_; }
    const std::string& directory() const { return directory_; }

  private:
    std::string directory_;
    std::map<std::string, std::unique_ptr<TemplateNode>> loaded_;
    std::string lastError_;
};

}  // namespace kl
