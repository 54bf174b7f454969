#pragma once

#include "app_updates.h"

#include <QCoroSignal>

/** An update state whose check ends when the test says so, with or without a release. */
class FakeAppUpdates final : public AppUpdates
{
    Q_OBJECT
public:
    bool release = false;
    int checks = 0;

    QCoro::Task<> check() override
    {
        ++checks;
        const bool found = co_await qCoro(this, &FakeAppUpdates::finish);
        release = found;
        emit changed();
    }
    [[nodiscard]] bool hasRelease() const override { return release; }

signals:
    /** Ends every running check, holding a release or not. */
    void finish(bool found);
};
