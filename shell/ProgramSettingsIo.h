#pragma once
// Reading and writing the program settings of kvsgml.ini [KVEditor], and the choice of
// the reference list at start-up (the first run's choice included).
#include <string_view>

class AppIni;
class SettingsLibrary;
struct ProgramSettings;

// The groups that SaveProgramSettings writes; they may be combined.
enum ProgramSettingsGroup : int {
    SETTINGS_SAVE = 1,          // save options
    SETTINGS_EDIT = 2,          // edit options
    SETTINGS_REF_CHECKING = 4,  // reference checking
    SETTINGS_REF_LIST = 8,      // reference list
};

inline constexpr std::string_view kProgramIniFile = "kvsgml.ini";
inline constexpr std::string_view kProgramSection = "KVEditor";

// The names of the reference lists the settings library knows by itself.
inline constexpr std::string_view kKdaxListName = "Tovary Master Reference List";
inline constexpr std::string_view kSupplementalListName = "Supplemental Reference List";

// Reads every key into the settings (which hold their start values). On the first run
// the reference list is chosen and its keys are written. The settings library may be
// missing. With hiddenBatch no reference list is loaded at start-up, whatever the INI
// holds (the keys written on the way stay written).
void LoadProgramSettings(AppIni& ini, SettingsLibrary* settings, ProgramSettings& program,
                         bool hiddenBatch = false);
// Writes the keys of the groups in the mask; false when a write failed.
bool SaveProgramSettings(AppIni& ini, const ProgramSettings& program, int groups);
