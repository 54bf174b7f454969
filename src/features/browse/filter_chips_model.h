#pragma once

#include "filter_editor.h"

#include <QColor>
#include <QQmlEngine>

#include <optional>

/** The quick filter chips over the map: each one shows a filter and changes it in a tap or a menu. */
class FilterChipsModel : public FilterEditor
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString categoryLabel READ categoryLabel NOTIFY filtersChanged)
    Q_PROPERTY(QString areaLabel READ areaLabel NOTIFY filtersChanged)
    Q_PROPERTY(bool chainsActive READ chainsActive NOTIFY filtersChanged)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY filtersChanged)
    /** The colour of the one status set; invalid otherwise (the chip then shows a flag). */
    Q_PROPERTY(QColor statusDot READ statusDot NOTIFY filtersChanged)
    Q_PROPERTY(QString callbackLabel READ callbackLabel NOTIFY filtersChanged)
    Q_PROPERTY(bool onlyNewActive READ onlyNewActive NOTIFY filtersChanged)
    /** Exactly {none, platform-only}. */
    Q_PROPERTY(bool noWebActive READ noWebActive NOTIFY filtersChanged)
    Q_PROPERTY(QString moreLabel READ moreLabel NOTIFY filtersChanged)
public:
    explicit FilterChipsModel(QObject *parent = nullptr);

    /** The label of a selection: the placeholder, one or two names, or the first name and " + n". */
    [[nodiscard]] static QString names(const QStringList &selected, const QList<QPair<QString, QString>> &pairs,
                                       const QString &placeholder);

    [[nodiscard]] QString categoryLabel() const;
    [[nodiscard]] QString areaLabel() const;
    [[nodiscard]] bool chainsActive() const { return filters().includeChains; }
    [[nodiscard]] QString statusLabel() const;
    [[nodiscard]] QColor statusDot() const;
    [[nodiscard]] QString callbackLabel() const;
    [[nodiscard]] bool onlyNewActive() const { return filters().onlyNew; }
    [[nodiscard]] bool noWebActive() const;
    [[nodiscard]] QString moreLabel() const;

    Q_INVOKABLE void toggleChains() { commit({.includeChains = !filters().includeChains}); }
    Q_INVOKABLE void toggleOnlyNew() { commit({.onlyNew = !filters().onlyNew}); }
    Q_INVOKABLE void toggleNoWeb();
};

/** The figures of the counts bar: "…" for a missing one, else "." between groups of three digits. */
class CountFormat : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    [[nodiscard]] static QString format(std::optional<qint64> value);
    /** A number from the counts map, or undefined/null for "…". */
    Q_INVOKABLE QString fmt(const QVariant &value) const;
};
