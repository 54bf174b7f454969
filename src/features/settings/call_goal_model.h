#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

class BrowseController;

/** The daily call goal card: the goal of the shell's day summary, changed by the team's owner. */
class CallGoalModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /** The shell's BrowseController (ShellScope hands it out as a QObject); may be null. */
    Q_PROPERTY(QObject *controller READ controllerObject WRITE setController NOTIFY changed)
    Q_PROPERTY(int goal READ goal NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool isOwner READ isOwner NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)

public:
    static constexpr int kDefaultGoal = 40;
    static constexpr int kMinGoal = 1;
    static constexpr int kMaxGoal = 500;

    explicit CallGoalModel(QObject *parent = nullptr);

    /** The dialog's value: the trimmed text as a decimal integer in 1..500, else 0. */
    Q_INVOKABLE static int goalValue(const QString &text);
    /** Saves a goal the dialog accepted; a value outside 1..500 is ignored. */
    Q_INVOKABLE void save(int goal);
    QCoro::Task<void> saveNow(int goal);

    [[nodiscard]] QObject *controllerObject() const;
    void setController(QObject *controller);
    [[nodiscard]] int goal() const;
    [[nodiscard]] QString subtitle() const;
    [[nodiscard]] bool isOwner() const;
    [[nodiscard]] bool saving() const { return m_saving; }

signals:
    void changed();
    void snack(const QString &text);

private:
    QPointer<BrowseController> m_controller;
    QMetaObject::Connection m_controllerConnection;
    bool m_saving = false;
};
