#include "radar_dialog_model.h"

#include "i18n.h"
#include "radar_services.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>

namespace {

QStringList sorted(const QSet<QString> &names)
{
    QStringList list(names.cbegin(), names.cend());
    // Plain order of the characters' codes, whatever the locale.
    std::sort(list.begin(), list.end(), [](const QString &a, const QString &b) { return a.compare(b) < 0; });
    return list;
}

/** Whether the set changed. */
bool choose(QSet<QString> &set, const QString &name, bool chosen)
{
    if (set.contains(name) == chosen)
        return false;
    if (chosen)
        set.insert(name);
    else
        set.remove(name);
    return true;
}

} // namespace

RadarDialogModel::RadarDialogModel(QObject *parent) : QObject(parent) {}

void RadarDialogModel::start(const std::optional<GemiRadar> &radar, std::shared_ptr<GemiRepository> repository)
{
    m_repository = std::move(repository);
    m_isNew = !radar;
    m_name = radar ? radar->name : QString();
    m_kad = radar ? radar->kad : QStringList();
    m_prefectures = radar ? QSet<QString>(radar->prefectures.cbegin(), radar->prefectures.cend()) : QSet<QString>();
    m_legalTypes = radar ? QSet<QString>(radar->legalTypes.cbegin(), radar->legalTypes.cend()) : QSet<QString>();
    m_searchText.clear();
    m_labels.clear();
    m_options = {};
    m_results.clear();
    m_loading = true;
    m_errorText.reset();
    m_draft = {};
    const quint64 opening = ++m_opening;
    emit nameChanged();
    emit searchTextChanged();
    emit formChanged();
    loadOptions(opening);
}

QCoro::Task<void> RadarDialogModel::loadOptions(quint64 opening)
{
    QPointer<RadarDialogModel> self(this);
    const std::shared_ptr<GemiRepository> repository = m_repository;
    std::optional<GemiOptions> options;
    try {
        options = co_await repository->options(m_kad);
    } catch (...) {
        // Without the lists, codes are typed by number; the form says so.
    }
    // An answer for an earlier opening of the dialog is not this form's.
    if (!self || self->m_opening != opening)
        co_return;
    if (options) {
        self->m_options = *options;
        for (const auto &[code, descr] : options->kad)
            self->m_labels.insert(code, descr);
    }
    self->m_loading = false;
    emit self->formChanged();
}

QVariantList RadarDialogModel::codes() const
{
    QVariantList list;
    for (const QString &code : m_kad) {
        const QString label = m_labels.value(code);
        const QString text = label.isEmpty() || label == code ? code : code + QLatin1Char(' ') + label;
        list.append(QVariantMap{{QStringLiteral("code"), code}, {QStringLiteral("text"), text}});
    }
    return list;
}

QVariantList RadarDialogModel::results() const
{
    QVariantList list;
    for (const auto &[code, descr] : m_results) {
        list.append(QVariantMap{{QStringLiteral("code"), code}, {QStringLiteral("label"), descr},
                                {QStringLiteral("text"), code + QStringLiteral("  ") + descr},
                                {QStringLiteral("chosen"), m_kad.contains(code)}});
    }
    return list;
}

QVariantList RadarDialogModel::chips(const QStringList &names, const QSet<QString> &chosen)
{
    QVariantList list;
    for (const QString &name : names)
        list.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("chosen"), chosen.contains(name)}});
    return list;
}

void RadarDialogModel::searchKad()
{
    const QString text = m_searchText.trimmed();
    if (text.isEmpty())
        return;
    searchNow(text, m_opening);
}

QCoro::Task<void> RadarDialogModel::searchNow(QString text, quint64 opening)
{
    QPointer<RadarDialogModel> self(this);
    const std::shared_ptr<GemiRepository> repository = m_repository;
    const quint64 search = ++m_search;
    QList<QPair<QString, QString>> found;
    try {
        found = co_await repository->searchActivities(text);
    } catch (...) {
        // Said under the form; the list stays as it was, and typing the code by number still works.
        const std::exception_ptr failure = std::current_exception();
        if (self && self->m_opening == opening && self->m_search == search)
            self->setError(RadarServices::databaseMessage(failure).value_or(RadarServices::failureMessage(failure)));
        co_return;
    }
    // Only the newest search of this opening fills the list.
    if (!self || self->m_opening != opening || self->m_search != search)
        co_return;
    self->m_results = found;
    emit self->formChanged();
}

void RadarDialogModel::addKad(const QString &code, const QString &label)
{
    if (m_kad.contains(code))
        return;
    if (m_kad.size() >= kCodeLimit) {
        setError(I18n::tr(QStringLiteral("Έως 25 ΚΑΔ ανά Ραντάρ.")));
        return;
    }
    m_kad.append(code);
    m_labels.insert(code, label);
    m_errorText.reset();
    emit formChanged();
}

void RadarDialogModel::addTypedCode()
{
    QString digits;
    for (const QChar c : std::as_const(m_searchText)) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    if (digits.size() >= 2)
        addKad(digits, digits);
}

void RadarDialogModel::removeKad(const QString &code)
{
    if (m_kad.removeAll(code) > 0)
        emit formChanged();
}

void RadarDialogModel::setPrefecture(const QString &name, bool chosen)
{
    if (choose(m_prefectures, name, chosen))
        emit formChanged();
}

void RadarDialogModel::setLegalType(const QString &name, bool chosen)
{
    if (choose(m_legalTypes, name, chosen))
        emit formChanged();
}

void RadarDialogModel::setError(const QString &text)
{
    m_errorText = text;
    emit formChanged();
}

void RadarDialogModel::submit()
{
    if (m_loading)
        return;
    const QString name = m_name.trimmed();
    if (name.isEmpty()) {
        setError(I18n::tr(QStringLiteral("Δώσε ένα όνομα στο Ραντάρ.")));
        return;
    }
    if (m_kad.isEmpty() && m_prefectures.isEmpty() && m_legalTypes.isEmpty()) {
        setError(I18n::tr(QStringLiteral("Διάλεξε τουλάχιστον ένα κριτήριο (ΚΑΔ, νομό ή νομική μορφή).")));
        return;
    }
    m_draft = {name, m_kad, sorted(m_prefectures), sorted(m_legalTypes)};
    ++m_opening; // late answers of this opening change nothing now
    emit submitted();
}

void RadarDialogModel::cancel()
{
    ++m_opening;
    emit cancelled();
}
