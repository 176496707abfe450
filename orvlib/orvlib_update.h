// Settings update files: Config/UPDATE.INI changes FALKNER.INI from outside.
#pragma once

// Archives and applies a waiting UPDATE.INI, then makes sure the settings
// document is in memory. Window thread only.
void ApplySettingsUpdate();
