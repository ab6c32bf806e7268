#include "ui/window/WindowSettings.h"

#include <QApplication>

#include <utility>

namespace tablitsa {

namespace {

constexpr const char* kSoftwareKey = "SOFTWARE";
constexpr const char* kSettingsKey = "Mervex";

constexpr const char* kBaseFilePath = "BaseFilePath";
constexpr const char* kCountRows = "countRows";
constexpr const char* kCountColumns = "countColumns";

// The program's settings key in a hive, opened as every access opens it.
class SettingsKey {
public:
    enum class Open {
        Existing,   // a key that exists and can be opened; none is created
        MayCreate,  // the program's key is created when missing
    };

    // Opens the key in the hive folder `hive`. Never throws.
    SettingsKey(const std::filesystem::path& hive, Open how) : values_(hive) {
        // While another program holds the settings, the window still repaints.
        values_.SetLockWait(Registry::kLockWait, [] {
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
        software_ = values_.OpenKey(kSoftwareKey, false);
        if (!software_) {
            return;
        }
        opened_ = how == Open::MayCreate
                      ? values_.OpenKey(kSettingsKey, true)
                      : values_.KeyExists(kSettingsKey) && values_.OpenKey(kSettingsKey, false);
    }

    // Whether "SOFTWARE" opened, and whether the program's key did.
    bool SoftwareOpened() const { return software_; }
    bool Opened() const { return opened_; }
    // The accessor, on the program's key when it opened, else on "SOFTWARE"
    // or on nothing (a read or write then fails as Registry's do).
    Registry& Values() { return values_; }

private:
    Registry values_;
    bool software_ = false;
    bool opened_ = false;
};

}  // namespace

void WindowSettings::AtStart::Read(std::string& tablePath, std::int32_t& countRows,
                                   std::int32_t& countColumns) const {
    tablePath = values_.ReadString(kBaseFilePath);
    countRows = values_.ReadInteger(kCountRows);
    countColumns = values_.ReadInteger(kCountColumns);
}

WindowSettings::AtStart WindowSettings::OpenAtStart() const {
    SettingsKey settings(hive_, SettingsKey::Open::Existing);
    const bool opened = settings.Opened();
    return AtStart(std::move(settings.Values()), opened);
}

std::optional<std::string> WindowSettings::StoredTablePath() const {
    SettingsKey settings(hive_, SettingsKey::Open::Existing);
    if (!settings.Opened()) {
        return std::nullopt;
    }
    return settings.Values().ReadString(kBaseFilePath);
}

void WindowSettings::RememberTable(const std::string& tablePath, std::int32_t countColumns,
                                   std::int32_t countRows) const {
    SettingsKey settings(hive_, SettingsKey::Open::MayCreate);
    if (settings.SoftwareOpened() && !settings.Opened()) {
        throw SettingsError(
            "Не удалось открыть или создать раздел настроек "
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Mervex");
    }
    // With no key open the first write fails, naming its value.
    Registry& values = settings.Values();
    values.WriteString(kBaseFilePath, tablePath);
    values.WriteInteger(kCountColumns, countColumns);
    values.WriteInteger(kCountRows, countRows);
    values.CloseKey();
}

}  // namespace tablitsa
