#pragma once

#include "gemi_repository.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>
#include <optional>

/**
 * The morning e-mail switch: the user's choice read once when the tile is made, each change
 * shown at once and undone only when the database refuses it.
 */
class GemiDigestTileModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /** Drawn on while not loaded. */
    Q_PROPERTY(bool checked READ checked NOTIFY changed)
    /** Loaded: the switch can be used. */
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
public:
    explicit GemiDigestTileModel(QObject *parent = nullptr);

    [[nodiscard]] bool checked() const { return m_enabled.value_or(true); }
    [[nodiscard]] bool ready() const { return m_enabled.has_value(); }

    /** Reads the choice; the view calls it once it is made. */
    Q_INVOKABLE void load();
    Q_INVOKABLE void set(bool enabled);

signals:
    void changed();
    /** A snack bar's text: the database's refusal. */
    void message(const QString &text);

private:
    QCoro::Task<void> loadNow();
    QCoro::Task<void> setNow(bool enabled);
    [[nodiscard]] std::shared_ptr<GemiRepository> repository();

    std::shared_ptr<GemiRepository> m_repository;
    std::optional<bool> m_enabled;
    quint64 m_change = 0;
};
