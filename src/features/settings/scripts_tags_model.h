#pragma once

#include "models.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

/**
 * The team's tags and call scripts on the settings page. The script being edited is kept as a
 * draft for the life of the process while it differs from the stored one, so switching the
 * category, leaving the page or a failed save never loses it.
 */
class ScriptsTagsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString teamId READ teamId WRITE setTeamId NOTIFY changed)
    Q_PROPERTY(bool isOwner READ isOwner WRITE setIsOwner NOTIFY changed)
    /** The categories scripts can be written for: {id, section, name}, untranslated. */
    Q_PROPERTY(QVariantList categories READ categories WRITE setCategories NOTIFY changed)
    /** {id, name, color} */
    /** The tags as the card's tag chips take them: {id, name, color, selected}, none selected. */
    Q_PROPERTY(QVariantList tags READ tagMaps NOTIFY changed)
    /** The colours a new tag may take, the card's seven. */
    Q_PROPERTY(QStringList tagColors READ tagColors CONSTANT)
    /** The drop-down: {value ("" for the general script), label}. */
    Q_PROPERTY(QVariantList scriptChoices READ scriptChoices NOTIFY changed)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    /** The box holds text that is not stored yet (and is kept as a draft). */
    Q_PROPERTY(bool unsaved READ unsaved NOTIFY textChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    /** The drafts' scope; the key is the team and the category ("general" for none). */
    static constexpr const char *kDraftScope = "settings.script";

    explicit ScriptsTagsModel(QObject *parent = nullptr);

    Q_INVOKABLE void load();
    /** Chooses the script by its drop-down value ("" for the general one). */
    Q_INVOKABLE void select(const QString &value);
    Q_INVOKABLE void setText(const QString &text);
    Q_INVOKABLE void saveScript();
    Q_INVOKABLE void createTag(const QString &name, const QString &color);
    Q_INVOKABLE void deleteTag(const QString &tagId);
    Q_INVOKABLE QString tagName(const QString &tagId) const;

    QCoro::Task<void> loadNow();
    QCoro::Task<void> saveScriptNow();
    QCoro::Task<void> createTagNow(QString name, QString color);
    QCoro::Task<void> deleteTagNow(QString tagId);

    [[nodiscard]] QString teamId() const { return m_teamId; }
    void setTeamId(const QString &teamId);
    [[nodiscard]] bool isOwner() const { return m_isOwner; }
    void setIsOwner(bool isOwner);
    [[nodiscard]] QVariantList categories() const { return m_categories; }
    void setCategories(const QVariantList &categories);
    [[nodiscard]] const QList<TeamTag> &tagList() const { return m_tags; }
    [[nodiscard]] QVariantList tagMaps() const;
    [[nodiscard]] static QStringList tagColors();
    [[nodiscard]] QVariantList scriptChoices() const;
    [[nodiscard]] int selectedIndex() const;
    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] bool unsaved() const { return m_text != storedBody(); }
    [[nodiscard]] bool busy() const { return m_busy; }

signals:
    void changed();
    void textChanged();
    void snack(const QString &text);
    /** After every change that reached the backend, once. */
    void teamDataChanged();

private:
    /** The database's own message, or "Αποτυχία: …" for any other failure. */
    [[nodiscard]] static QString failureMessage(const std::exception_ptr &failure);
    /** Marks the section busy; false when a change is already running. */
    bool begin();
    QCoro::Task<void> reloadAfterChange();
    void finish(const QString &message);
    [[nodiscard]] QString draftKey() const;
    [[nodiscard]] QString storedBody() const;
    [[nodiscard]] bool hasScript(const std::optional<QString> &categoryId) const;
    void syncBody();

    QString m_teamId;
    bool m_isOwner = false;
    QVariantList m_categories;
    QList<TeamTag> m_tags;
    QList<CallScript> m_scripts;
    std::optional<QString> m_selected;
    QString m_text;
    bool m_busy = false;
};
