#pragma once

#include "models.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

class BrowseController;

/**
 * The team tab: the members with their role and areas, joining another team by code and, for the
 * owner, editing a member's areas, removing members and making invitation codes. The backend
 * refuses what a role may not do; the page only hides it. Every action runs under one busy flag
 * and ends in a snack bar.
 */
class TeamPageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /** The shell's browse controller, or null outside the shell. */
    Q_PROPERTY(QObject *browse READ browse WRITE setBrowse NOTIFY browseChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool isOwner READ isOwner NOTIFY changed)
    Q_PROPERTY(bool isAppAdmin READ isAppAdmin NOTIFY browseChanged)
    /** rowId, name (with "(you)"), initial, subtitle, isMe */
    Q_PROPERTY(QVariantList members READ members NOTIFY changed)
    /** The area tree for the picker: id, label, group, parentId. */
    Q_PROPERTY(QVariantList areaItems READ areaItems NOTIFY changed)
    Q_PROPERTY(QString inviteCode READ inviteCode NOTIFY changed)
public:
    using Action = std::function<QCoro::Task<void>()>;

    explicit TeamPageModel(QObject *parent = nullptr);

    [[nodiscard]] QObject *browse() const;
    void setBrowse(QObject *browse);
    [[nodiscard]] bool loaded() const { return m_team.has_value(); }
    [[nodiscard]] QString errorText() const { return m_errorText; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool isOwner() const { return m_team && m_team->me.isOwner; }
    [[nodiscard]] bool isAppAdmin() const;
    [[nodiscard]] QVariantList members() const;
    [[nodiscard]] QVariantList areaItems() const;
    [[nodiscard]] QString inviteCode() const { return m_inviteCode; }

    /** The names of the areas in the set, sorted; at most four, then " +" and how many more. */
    [[nodiscard]] static QString areaNames(const QList<Area> &areas, const QStringList &ids);
    /** What the snack bar says for a failed action: a known refusal in the interface's words, else the database's or the error's own text. */
    [[nodiscard]] static QString failureText(std::exception_ptr failure);

    /** The member's assigned area ids. */
    Q_INVOKABLE QStringList memberAreas(const QString &rowId) const;
    Q_INVOKABLE QString memberName(const QString &rowId) const;
    Q_INVOKABLE void load();
    Q_INVOKABLE void saveAreas(const QString &rowId, const QStringList &wanted);
    Q_INVOKABLE void removeMember(const QString &rowId);
    Q_INVOKABLE void createInvite();
    Q_INVOKABLE void copyCode();
    /** The code exactly as typed; the backend reads it without blanks and in any case. */
    Q_INVOKABLE void join(const QString &code);
    /** Before leaving for the administration or import pages. */
    Q_INVOKABLE void markBrowseDirty();

    QCoro::Task<void> loadNow();
    /** Runs the action under the busy flag; done (when given) is said on success. */
    QCoro::Task<void> run(Action action, QString done = {});

signals:
    void changed();
    /** The controller, or its administrator flag, changed; the members do not depend on it. */
    void browseChanged();
    void snack(const QString &text);
    /** The join field is emptied after a successful join. */
    void joined();

private:
    [[nodiscard]] BrowseController *controller() const;

    QPointer<QObject> m_browse;
    std::optional<TeamContext> m_team;
    QHash<QString, QStringList> m_assignments;
    QList<Area> m_areas;
    QString m_inviteCode;
    QString m_errorText;
    bool m_busy = false;
};
