#pragma once
// The per-device settings store: integers and strings by key that survive restarts.

#include <map>
#include <string>
#include <variant>

namespace kl {

class Settings {
  public:
    virtual ~Settings() = default;
    // An absent key (or one that holds a string) reads as 0.
    virtual int getInt(const std::string& key) const = 0;
    // An absent key (or one that holds an integer) reads as empty text.
    virtual std::string getString(const std::string& key) const = 0;
    virtual void setInt(const std::string& key, int value) = 0;
    virtual void setString(const std::string& key, const std::string& value) = 0;
    virtual bool has(const std::string& key) const = 0;
    virtual void remove(const std::string& key) = 0;
};

// Settings held in memory; `changed()` runs after each change so that a subclass can keep
// them somewhere.
class ValueSettings : public Settings {
  public:
    int getInt(const std::string& key) const override;
    std::string getString(const std::string& key) const override;
    void setInt(const std::string& key, int value) override;
    void setString(const std::string& key, const std::string& value) override;
    bool has(const std::string& key) const override;
    void remove(const std::string& key) override;

  protected:
    virtual void changed() {}
    std::map<std::string, std::variant<int, std::string>> values_;
};

// Settings in one JSON file per profile, rewritten whole and atomically on every change
// (temporary file, fsync, rename), so a crash leaves the old or the new file, never a mix.
class FileSettings final : public ValueSettings {
  public:
    explicit FileSettings(std::string path);
    const std::string& path() const { return path_; }
    // False when the last write failed (the values stay in memory).
    bool lastWriteOk() const { return lastWriteOk_; }

  private:
    void changed() override;
    std::string path_;
    bool lastWriteOk_ = true;
};

}  // namespace kl
