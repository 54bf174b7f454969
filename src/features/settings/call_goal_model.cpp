#include "call_goal_model.h"

#include "browse_controller.h"
#include "i18n.h"
#include "json_read.h"
#include "team_page_support.h"

#include <QRegularExpression>

CallGoalModel::CallGoalModel(QObject *parent) : QObject(parent) {}

QObject *CallGoalModel::controllerObject() const { return m_controller.data(); }

void CallGoalModel::setController(QObject *controller)
{
    auto *typed = qobject_cast<BrowseController *>(controller);
    if (typed == m_controller)
        return;
    disconnect(m_controllerConnection);
    m_controller = typed;
    if (typed)
        m_controllerConnection = connect(typed, &BrowseController::changed, this, &CallGoalModel::changed);
    emit changed();
}

int CallGoalModel::goalValue(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,4}$"));
    const QString trimmed = text.trimmed();
    if (!digits.match(trimmed).hasMatch())
        return 0;
    const int value = trimmed.toInt();
    return value >= kMinGoal && value <= kMaxGoal ? value : 0;
}

int CallGoalModel::goal() const
{
    if (!m_controller)
        return kDefaultGoal;
    return int(JsonRead::lenientNumber(m_controller->myDay(), QStringLiteral("goal")).value_or(kDefaultGoal));
}

QString CallGoalModel::subtitle() const
{
    return I18n::trf(QStringLiteral("{0} κλήσεις ανά πωλητή την ημέρα · φαίνεται στην οθόνη «Σήμερα»"),
                     {QString::number(goal())});
}

bool CallGoalModel::isOwner() const
{
    return m_controller && m_controller->team() && m_controller->team()->me.isOwner;
}

void CallGoalModel::save(int goal)
{
    if (!m_saving && goal >= kMinGoal && goal <= kMaxGoal)
        saveNow(goal);
}

QCoro::Task<void> CallGoalModel::saveNow(int goal)
{
    QPointer<CallGoalModel> self(this);
    QPointer<BrowseController> controller = m_controller;
    if (!controller)
        co_return;
    m_saving = true;
    emit changed();
    QString message;
    try {
        co_await controller->setDailyCallGoal(goal);
        message = I18n::tr(QStringLiteral("Ο στόχος αποθηκεύτηκε"));
    } catch (...) {
        message = I18n::trf(QStringLiteral("Αποτυχία: {0}"), {TeamPages::errorText(std::current_exception())});
    }
    if (!self)
        co_return;
    m_saving = false;
    emit changed();
    emit snack(message);
}
