#include "admin_password.h"

#include "key_value_store.h"

QString adminPassword(const KeyValueStore &store)
{
    return store.value(QString::fromLatin1(kAdminPasswordKey))
        .value_or(QString::fromLatin1(kDefaultAdminPassword));
}
