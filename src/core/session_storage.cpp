#include "secure_store.h"
#include "session_storage.h"

SecureStore::~SecureStore() = default;
PlainPreferences::~PlainPreferences() = default;
SessionStorage::~SessionStorage() = default;
PkceStorage::~PkceStorage() = default;
