#pragma once

class KeyValueStore;

// "Keep history": whether readings and events of a linked board are recorded. On unless turned off.
inline constexpr const char *kKeepHistoryKey = "keep_history";

bool loadKeepHistory(const KeyValueStore &store);
void saveKeepHistory(KeyValueStore &store, bool keep);
