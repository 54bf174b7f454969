#pragma once

#include "models.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

class BrowseController;

/**
 * The settings tab: loads the team context, edits the team's categories of interest, deletes the
 * account and words the version line; the other cards of the page have models of their own.
 */
class SettingsPageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /** The shell's BrowseController (ShellScope hands it out as a QObject); may be null. */
    Q_PROPERTY(QObject *controller READ controllerObject WRITE setController NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool isOwner READ isOwner NOTIFY changed)
    Q_PROPERTY(bool isAdmin READ isAdmin NOTIFY changed)
    Q_PROPERTY(QString teamId READ teamId NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool deleting READ deleting NOTIFY changed)
    Q_PROPERTY(bool dirty READ dirty NOTIFY changed)
    /** The picker's items: {id, label, group}, the label and group translated. */
    Q_PROPERTY(QVariantList categoryItems READ categoryItems NOTIFY changed)
    Q_PROPERTY(QStringList edited READ edited NOTIFY changed)
    Q_PROPERTY(QString savedSummary READ savedSummary NOTIFY changed)
    Q_PROPERTY(QString selectedCount READ selectedCount NOTIFY changed)
    /** The categories the scripts are written for: {id, section, name}, untranslated. */
    Q_PROPERTY(QVariantList scriptCategories READ scriptCategories NOTIFY changed)
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)

public:
    /** The word the backend's account deletion checks. */
    static constexpr const char *kDeleteConfirmation = "DELETE";

    explicit SettingsPageModel(QObject *parent = nullptr);

    Q_INVOKABLE void load();
    Q_INVOKABLE void setEdited(const QStringList &ids);
    Q_INVOKABLE void clearEdited() { setEdited({}); }
    Q_INVOKABLE void save();
    /** Runs after the user confirmed: the deletion, then the sign-out, each with its own result. */
    Q_INVOKABLE void deleteAccount();
    /** Opens the privacy page with the system's opener. */
    Q_INVOKABLE void openPrivacy();

    QCoro::Task<void> loadNow();
    QCoro::Task<void> saveNow();
    QCoro::Task<void> deleteAccountNow();

    /** The one-line summary of a set of category ids over the categories in their order. */
    [[nodiscard]] static QString summary(const QList<BusinessCategory> &categories, const QSet<QString> &ids);
    /** "Έκδοση Brontavela: 1.2.3 (build 7)", never translated. */
    [[nodiscard]] static QString versionText(const QString &version, const QString &build);
    /** The privacy page on the host of the built-in backend address. */
    [[nodiscard]] static QUrl privacyUrl();

    [[nodiscard]] QObject *controllerObject() const;
    void setController(QObject *controller);
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] QString errorText() const { return m_error.value_or(QString()); }
    [[nodiscard]] bool isOwner() const { return m_isOwner; }
    [[nodiscard]] bool isAdmin() const { return m_isAdmin; }
    [[nodiscard]] QString teamId() const { return m_teamId.value_or(QString()); }
    [[nodiscard]] bool saving() const { return m_saving; }
    [[nodiscard]] bool deleting() const { return m_deleting; }
    [[nodiscard]] bool dirty() const { return m_edited != m_saved; }
    [[nodiscard]] QVariantList categoryItems() const;
    [[nodiscard]] QStringList edited() const;
    [[nodiscard]] QString savedSummary() const;
    [[nodiscard]] QString selectedCount() const;
    [[nodiscard]] QVariantList scriptCategories() const;
    [[nodiscard]] QString versionLine() const;

signals:
    void changed();
    void snack(const QString &text);

private:
    QPointer<BrowseController> m_controller;
    QList<BusinessCategory> m_categories;
    QSet<QString> m_saved;
    QSet<QString> m_edited;
    bool m_isOwner = false;
    bool m_isAdmin = false;
    std::optional<QString> m_teamId;
    bool m_loading = true;
    bool m_saving = false;
    bool m_deleting = false;
    std::optional<QString> m_error;
};
