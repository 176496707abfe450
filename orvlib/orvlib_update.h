// Settings update files: Config/UPDATE.INI changes FALKNER.INI from outside.
#pragma once

#include <QString>

// Archives and applies a waiting UPDATE.INI, then makes sure the settings
// document is in memory. Window thread only.
void ApplySettingsUpdate();

// Test hook: how UPDATE.INI is removed once it is archived (nullptr: ForceDeleteFile,
// which asks the operator while it retries).
using TUpdateRemover = bool (*)(const QString &fileName);
void SetUpdateRemover(TUpdateRemover remover);
