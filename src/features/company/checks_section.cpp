#include "checks_section.h"

#include "company_numbers.h"
#include "i18n.h"

#include <QPointer>

#include <QCoroTask>

namespace {

constexpr const char *kRed = "#E5484D";
constexpr const char *kAmber = "#F59E0B";
constexpr const char *kGreen = "#22C55E";
/** The view's muted colour. */
constexpr const char *kMuted = "muted";

// Material glyphs of the verdict lines.
constexpr char16_t kError = u'\ue000';
constexpr char16_t kHelp = u'\ue887';
constexpr char16_t kHourglass = u'\ue88b';
constexpr char16_t kShieldOff = u'\ue9d4'; // remove_moderator
constexpr char16_t kInfo = u'\ue88e';
constexpr char16_t kVerifiedUser = u'\ue8e8';
constexpr char16_t kReport = u'\ue160';
constexpr char16_t kCheckCircle = u'\ue86c';
constexpr char16_t kVerified = u'\uef76';
constexpr char16_t kCancel = u'\ue5c9';

QVariantMap line(QChar icon, const char *color, const QString &text, const QString &detail = {})
{
    return {{QStringLiteral("kind"), QStringLiteral("line")},
            {QStringLiteral("icon"), QString(icon)},
            {QStringLiteral("color"), QString::fromLatin1(color)},
            {QStringLiteral("text"), text},
            {QStringLiteral("detail"), detail}};
}

QVariantMap match(const SanctionsMatch &m)
{
    QStringList parts{m.name};
    if (m.list && !m.list->isEmpty())
        parts << *m.list;
    if (m.program && !m.program->isEmpty())
        parts << *m.program;
    return {{QStringLiteral("kind"), QStringLiteral("match")}, {QStringLiteral("text"), parts.join(QStringLiteral(" · "))}};
}

QString unavailable()
{
    return I18n::tr(QStringLiteral("Ο έλεγχος δεν είναι διαθέσιμος τώρα· δοκίμασε σε λίγο."));
}

} // namespace

bool ChecksSection::hasResults() const
{
    return !m_running && (m_sanctions || !m_sanctionsError.isEmpty() || m_debtor || m_debtorFailed || m_vies ||
                          !m_viesError.isEmpty());
}

QString ChecksSection::buttonLabel() const
{
    return hasResults() ? I18n::tr(QStringLiteral("Ξανά")) : I18n::tr(QStringLiteral("Έλεγχος"));
}

QString ChecksSection::attribution() const
{
    return checksAttribution();
}

QString ChecksSection::listDate(const QString &text)
{
    const QString t = text.trimmed();
    QDate date = QDate::fromString(t, Qt::ISODate);
    if (!date.isValid())
        date = QDateTime::fromString(t, Qt::ISODate).date();
    return date.isValid() ? date.toString(QStringLiteral("d/M/yyyy")) : text;
}

void ChecksSection::run()
{
    if (m_running)
        return;
    m_running = true;
    m_sanctionsError.clear();
    m_debtorFailed = false;
    m_viesError.clear();
    emit changed();

    const auto sanctions = [](QPointer<ChecksSection> self, CompanyActions a, QString name) -> QCoro::Task<void> {
        std::optional<SanctionsCheck> result;
        QString error;
        try {
            if (!a.sanctions)
                throw std::runtime_error("no sanctions check");
            result = co_await a.sanctions(name);
        } catch (const ChecksException &e) {
            error = e.message();
        } catch (...) {
            error = I18n::tr(QStringLiteral("Ο έλεγχος δεν είναι διαθέσιμος τώρα· δοκίμασε σε λίγο."));
        }
        if (self) {
            self->m_sanctions = result;
            self->m_sanctionsError = error;
        }
    };
    const auto debtor = [](QPointer<ChecksSection> self, CompanyActions a) -> QCoro::Task<void> {
        std::optional<DebtorCheck> result;
        bool failed = false;
        try {
            if (!a.debtor)
                throw std::runtime_error("no debtor check");
            result = co_await a.debtor();
        } catch (...) {
            failed = true;
        }
        if (self) {
            self->m_debtor = result;
            self->m_debtorFailed = failed;
        }
    };
    const auto vies = [](QPointer<ChecksSection> self, CompanyActions a) -> QCoro::Task<void> {
        std::optional<ViesCheck> result;
        QString error;
        try {
            if (!a.vies)
                throw std::runtime_error("no VIES check");
            result = co_await a.vies();
        } catch (const ChecksException &e) {
            error = e.message();
        } catch (...) {
            error = I18n::tr(QStringLiteral("Ο έλεγχος VIES δεν είναι διαθέσιμος τώρα· δοκίμασε σε λίγο."));
        }
        if (self) {
            self->m_vies = result;
            self->m_viesError = error;
        }
    };
    const auto all = [](QPointer<ChecksSection> self, QCoro::Task<void> s, QCoro::Task<void> d,
                        QCoro::Task<void> v) -> QCoro::Task<void> {
        co_await std::move(s);
        co_await std::move(d);
        co_await std::move(v);
        if (!self)
            co_return;
        self->m_running = false;
        emit self->changed();
    };
    const QPointer<ChecksSection> self(this);
    // The three start here, one after the other without waiting; `all` only awaits their ends.
    all(self, sanctions(self, actions(), businessName()), debtor(self, actions()), vies(self, actions()));
}

void ChecksSection::showAllSimilar()
{
    m_showAllSimilar = true;
    emit changed();
}

QVariantList ChecksSection::sanctionsLines() const
{
    QVariantList out;
    if (!m_sanctionsError.isEmpty())
        return {line(kError, kMuted, m_sanctionsError)};
    if (!m_sanctions)
        return out;
    const QList<SanctionsMatch> exact = m_sanctions->exact();
    const QList<SanctionsMatch> similar = m_sanctions->similar();
    if (!exact.isEmpty()) {
        out.append(line(kShieldOff, kRed, I18n::trf(QStringLiteral("Ίδιο όνομα στις λίστες κυρώσεων ({0})"), {QString::number(exact.size())}),
                        I18n::tr(QStringLiteral("Ελέγξτε ότι πρόκειται για την ίδια επιχείρηση πριν από οποιαδήποτε συναλλαγή."))));
        for (const SanctionsMatch &m : exact)
            out.append(match(m));
    }
    if (!similar.isEmpty()) {
        out.append(line(kInfo, kAmber, I18n::trf(QStringLiteral("Παρόμοια ονόματα ({0})"), {QString::number(similar.size())})));
        const QList<SanctionsMatch> shown = m_showAllSimilar ? similar : similar.mid(0, kSimilarShown);
        for (const SanctionsMatch &m : shown)
            out.append(match(m));
        if (!m_showAllSimilar && similar.size() > kSimilarShown)
            out.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("more")},
                                   {QStringLiteral("text"), I18n::tr(QStringLiteral("Περισσότερα"))}});
    }
    if (exact.isEmpty() && similar.isEmpty())
        out.append(line(kVerifiedUser, kGreen, I18n::tr(QStringLiteral("Δεν βρέθηκε στις λίστες κυρώσεων ΕΕ, ΟΗΕ και ΗΠΑ."))));
    return out;
}

QVariantList ChecksSection::debtorLines() const
{
    if (m_debtorFailed)
        return {line(kError, kMuted, unavailable())};
    if (!m_debtor)
        return {};
    const DebtorCheck &d = *m_debtor;
    const QString asOf = d.asOf.value_or(QString());
    const QString listPart = asOf.isEmpty() ? QString() : I18n::trf(QStringLiteral("λίστα {0}"), {listDate(asOf)});
    switch (d.state) {
    case DebtorState::noAfm:
        return {line(kHelp, kMuted, I18n::tr(QStringLiteral("Μεγαλοοφειλέτες ΑΑΔΕ: χρειάζεται το ΑΦΜ της επιχείρησης (σύνδεση με το ΓΕΜΗ).")))};
    case DebtorState::limit:
        return {line(kHourglass, kMuted, I18n::tr(QStringLiteral("Όριο ελέγχων για σήμερα.")))};
    case DebtorState::ok:
        break;
    }
    if (d.total) {
        QStringList detail;
        if (d.stateAmount && *d.stateAmount > 0)
            detail << I18n::trf(QStringLiteral("Δημόσιο: {0}"), {CompanyNumbers::euros(*d.stateAmount)});
        if (d.efka && *d.efka > 0)
            detail << I18n::trf(QStringLiteral("e-ΕΦΚΑ: {0}"), {CompanyNumbers::euros(*d.efka)});
        if (!listPart.isEmpty())
            detail << listPart;
        return {line(kReport, kRed, I18n::trf(QStringLiteral("Στη λίστα μεγαλοοφειλετών της ΑΑΔΕ: {0}"), {CompanyNumbers::euros(*d.total)}),
                     detail.join(QStringLiteral(" · ")))};
    }
    return {line(kCheckCircle, kGreen, I18n::tr(QStringLiteral("Δεν είναι στη λίστα μεγαλοοφειλετών της ΑΑΔΕ.")), listPart)};
}

QVariantList ChecksSection::viesLines() const
{
    if (!m_viesError.isEmpty())
        return {line(kError, kMuted, m_viesError)};
    if (!m_vies)
        return {};
    const ViesCheck &v = *m_vies;
    if (!v.available)
        return {line(kHelp, kMuted, I18n::tr(QStringLiteral("VIES: χρειάζεται το ΑΦΜ της επιχείρησης (σύνδεση με το ΓΕΜΗ).")))};
    QStringList detail;
    if (v.name && !v.name->isEmpty())
        detail << *v.name;
    if (v.address && !v.address->isEmpty())
        detail << *v.address;
    if (v.checkedAt && v.checkedAt->isValid())
        detail << I18n::trf(QStringLiteral("έλεγχος {0}"),
                            {v.checkedAt->toQDateTime().toLocalTime().toString(QStringLiteral("d/M/yyyy HH:mm"))});
    return {v.valid ? line(kVerified, kGreen, I18n::tr(QStringLiteral("Ενεργός ΑΦΜ στο VIES (ενδοκοινοτικές συναλλαγές).")),
                           detail.join(QStringLiteral(" · ")))
                    : line(kCancel, kAmber, I18n::tr(QStringLiteral("Ο ΑΦΜ δεν είναι ενεργός στο VIES.")), detail.join(QStringLiteral(" · ")))};
}

QVariantList ChecksSection::lines() const
{
    return sanctionsLines() + debtorLines() + viesLines();
}
