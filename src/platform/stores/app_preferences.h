#pragma once

#include "preference_store.h"
#include "secure_store.h"

#include <QJsonValue>

/** The device's preference store, as the session storage needs it; errors propagate. */
class AppPreferences final : public PlainPreferences
{
public:
    QCoro::Task<void> remove(QString key) override
    {
        const std::shared_ptr<PreferenceStore> store = PreferenceStore::get();
        // An undefined value is left out when the store writes its file: the key is gone.
        if (store->value(key))
            store->setValue(key, QJsonValue(QJsonValue::Undefined));
        co_return;
    }
};
