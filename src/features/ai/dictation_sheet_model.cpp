#include "dictation_sheet_model.h"

#include "ai_config.h"
#include "ai_service.h"
#include "clock.h"
#include "format.h"
#include "i18n.h"
#include "lead_repository.h"
#include "speech_recorder.h"

#include <QGuiApplication>
#include <QPointer>

#include <cmath>

namespace {

QString key(const char *text) { return QString::fromUtf8(text); }

const char *const kModelFailure = "Δεν κατέβηκε το μοντέλο φωνής. Την πρώτη φορά χρειάζεται internet· δοκίμασε ξανά.";
const char *const kStartFailure =
    "Δεν ξεκίνησε η τοπική υπαγόρευση. Έλεγξε την άδεια μικροφώνου και δοκίμασε ξανά.";

QDateTime localNow() { return Clock::instance().now().toLocalTime(); }

/** Ends a recorder for good in the background; the object goes once its last task is done. */
void retire(std::unique_ptr<SpeechRecorder> recorder)
{
    if (!recorder)
        return;
    [](SpeechRecorder *r) -> QCoro::Task<void> {
        try {
            co_await r->dispose();
        } catch (...) {
            // Disposing throws away what was recorded; a failure of it leaves nothing to tell.
        }
        r->deleteLater();
    }(recorder.release());
}

} // namespace

DictationSheetModel::DictationSheetModel(QObject *parent)
    : QObject(parent)
    , m_config(&AiConfig::instance())
{
    connect(&SpeechDownload::instance(), &SpeechDownload::changed, this, &DictationSheetModel::downloadChanged);
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationSuspended || state == Qt::ApplicationHidden)
                suspend();
        });
    }
}

DictationSheetModel::~DictationSheetModel() { retire(std::move(m_recorder)); }

void DictationSheetModel::open(const QString &businessName)
{
    retire(std::move(m_recorder));
    ++m_generation;
    ++m_speech;
    m_businessName = businessName;
    m_shown = true;
    m_transcript.clear();
    m_recording = m_listening = m_busy = m_organising = false;
    m_level = 0;
    m_error.reset();
    m_reading.reset();
    m_note.clear();
    m_outcome.reset();
    m_followUp.reset();
    m_pickedDay.reset();
    m_saved.reset();
    m_recorder = SpeechRecorders::create();
    m_available = m_recorder != nullptr;
    if (m_recorder) {
        connect(m_recorder.get(), &SpeechRecorder::levelChanged, this, [this](double level) {
            m_level = level;
            emit levelChanged();
        });
    }
    emit opened();
    emit stateChanged();
    emit levelChanged();
    emit transcriptChanged();
    emit reviewChanged();
}

void DictationSheetModel::close()
{
    ++m_generation;
    ++m_speech;
    m_shown = false;
    retire(std::move(m_recorder));
    m_recording = m_listening = m_busy = m_organising = false;
    m_available = false;
    emit stateChanged();
}

void DictationSheetModel::suspend()
{
    if (!m_shown || !m_recorder)
        return;
    // The recorder goes with whatever it was recording; a toggle under way finds itself outdated.
    ++m_speech;
    retire(std::move(m_recorder));
    m_recording = m_listening = m_busy = false;
    m_available = false;
    emit stateChanged();
    emit settled();
}

// ---- Capture ----

void DictationSheetModel::toggle() { runToggle(); }

QCoro::Task<void> DictationSheetModel::runToggle()
{
    if (m_busy || !m_shown || !m_recorder)
        co_return;
    QPointer<DictationSheetModel> self(this);
    const quint64 generation = m_generation;
    const quint64 speech = m_speech;
    SpeechRecorder *recorder = m_recorder.get();
    const bool wasRecording = m_recording;
    m_busy = true;
    m_error.reset();
    if (wasRecording)
        m_listening = false;
    emit stateChanged();

    const auto current = [&] {
        return self && self->m_shown && self->m_generation == generation && self->m_speech == speech;
    };
    std::optional<QString> failure;
    try {
        if (wasRecording) {
            m_recording = false;
            // Named first: this compiler frees a temporary argument of an awaited call twice.
            const QString language = I18n::isEnglish() ? key("en") : key("el");
            const QString text = co_await recorder->stop(language);
            if (current() && !text.isEmpty()) {
                const QString typed = m_transcript.trimmed();
                setTranscript(typed.isEmpty() ? text : typed + QLatin1Char(' ') + text);
            }
        } else {
            const std::function<void()> onLimit = [self, generation, speech] {
                if (self && self->m_shown && self->m_generation == generation && self->m_speech == speech
                    && self->m_listening)
                    self->toggle();
            };
            co_await recorder->start(onLimit);
            if (current()) {
                m_recording = true;
                m_listening = true;
            }
        }
    } catch (const StateError &error) {
        failure = QString::fromUtf8(error.what()).startsWith(u"Model") ? key(kModelFailure) : key(kStartFailure);
    } catch (...) {
        // A time-out, the network or the recogniser: the model download is what failed first time.
        failure = key(kModelFailure);
    }
    if (!current())
        co_return;
    if (failure) {
        m_recording = false;
        m_listening = false;
        m_error = failure;
    }
    m_busy = false;
    emit stateChanged();
    emit settled();
}

void DictationSheetModel::setTranscript(const QString &text)
{
    if (text == m_transcript)
        return;
    m_transcript = text;
    emit transcriptChanged();
    emit stateChanged();
}

bool DictationSheetModel::canOrganise() const
{
    return !m_transcript.trimmed().isEmpty() && !m_organising && !m_busy;
}

void DictationSheetModel::organise() { runOrganise(); }

QCoro::Task<void> DictationSheetModel::runOrganise()
{
    QPointer<DictationSheetModel> self(this);
    if (m_recording && !m_busy)
        co_await runToggle();
    if (!self || !m_shown)
        co_return;
    const QString text = m_transcript.trimmed();
    if (text.isEmpty() || m_busy || m_organising)
        co_return;
    const quint64 generation = m_generation;
    m_organising = true;
    emit stateChanged();
    AiService assistant(*m_config);
    const DictationResult reading = co_await assistant.structureDictation(text);
    if (!self || !m_shown || m_generation != generation)
        co_return;
    m_organising = false;
    m_reading = reading;
    m_note = reading.note;
    m_outcome = reading.outcome;
    m_followUp = reading.followUp;
    m_pickedDay.reset();
    emit stateChanged();
    emit reviewChanged();
    emit settled();
}

// ---- Review ----

void DictationSheetModel::back()
{
    if (!m_reading)
        return;
    m_reading.reset();
    emit stateChanged();
    emit reviewChanged();
}

void DictationSheetModel::setNote(const QString &text)
{
    if (text == m_note)
        return;
    m_note = text;
    emit reviewChanged();
}

QString DictationSheetModel::outcome() const { return m_outcome ? CallOutcomes::key(*m_outcome) : QString(); }

QVariantList DictationSheetModel::outcomes() const
{
    QVariantList out;
    for (const CallOutcome outcome : CallOutcomes::all())
        out << QVariantMap{{key("key"), CallOutcomes::key(outcome)}, {key("label"), CallOutcomes::label(outcome)}};
    return out;
}

void DictationSheetModel::chooseOutcome(const QString &wireKey)
{
    const std::optional<CallOutcome> chosen = CallOutcomes::parse(wireKey);
    m_outcome = chosen == m_outcome ? std::nullopt : chosen;
    emit reviewChanged();
}

QDate DictationSheetModel::firstDay() const { return localNow().date(); }

QDate DictationSheetModel::lastDay() const { return localNow().addDays(365).date(); }

QDate DictationSheetModel::pickerDay() const
{
    // An assistant's reading may lie outside what can be picked: the picker starts at the nearest end.
    const QDate wanted = m_followUp ? m_followUp->date() : localNow().addSecs(24 * 3600).date();
    return std::clamp(wanted, firstDay(), lastDay());
}

bool DictationSheetModel::pickDay(const QDate &day)
{
    if (!m_shown || !day.isValid())
        return false;
    if (m_outcome == CallOutcome::appointment) {
        m_pickedDay = day;
        return true;
    }
    m_followUp = QDateTime(day, QTime(0, 0));
    emit reviewChanged();
    return false;
}

void DictationSheetModel::pickTime(int hour, int minute)
{
    if (!m_shown || !m_pickedDay)
        return;
    const QTime time(hour, minute);
    m_followUp = QDateTime(*m_pickedDay, time.isValid() ? time : QTime(0, 0));
    m_pickedDay.reset();
    emit reviewChanged();
}

void DictationSheetModel::skipTime() { pickTime(0, 0); }

void DictationSheetModel::clearFollowUp()
{
    m_followUp.reset();
    emit reviewChanged();
}

QString DictationSheetModel::followUpLabel() const
{
    if (!m_followUp)
        return I18n::tr(key("Χωρίς επανάκληση/ραντεβού"));
    if (m_outcome == CallOutcome::appointment)
        return I18n::trf(key("Ραντεβού: {0}"), {formatDateTime(*m_followUp)});
    return I18n::trf(key("Επανάκληση: {0}"), {formatDate(*m_followUp)});
}

void DictationSheetModel::save()
{
    if (!m_shown || !m_reading)
        return;
    m_saved = DictationResult{m_note.trimmed(), m_outcome, m_followUp};
    emit saved();
}

// ---- Texts ----

QString DictationSheetModel::title() const { return I18n::trf(key("Υπαγόρευση · {0}"), {m_businessName}); }

QString DictationSheetModel::privacyLine(const AiConfig &config)
{
    // A local endpoint whose address is refused is never called: the rules organise, so say that.
    const bool localAssistant = config.hasLocal() && config.local().urlProblem().isEmpty();
    return localAssistant ? I18n::tr(key("Το κείμενο οργανώνεται από την τοπική AI· δεν φεύγει από τη συσκευή."))
                          : I18n::tr(key("Το κείμενο οργανώνεται μέσα στην εφαρμογή· δεν φεύγει από τη συσκευή."));
}

QString DictationSheetModel::privacyLine() const { return privacyLine(*m_config); }

QString DictationSheetModel::limitLine() const
{
    return I18n::trf(key("Ελληνική υπαγόρευση μέσα στην εφαρμογή · έως {0} λεπτά ανά καταγραφή."),
                     {QString::number(kLimitMinutes)});
}

QString DictationSheetModel::statusLine() const
{
    if (m_busy)
        return I18n::tr(key("Επεξεργασία στη συσκευή…"));
    if (!m_available)
        return I18n::tr(key("Η αναγνώριση ομιλίας δεν είναι διαθέσιμη εδώ· γράψε το κείμενο."));
    if (m_listening)
        return I18n::tr(key("Ακούω… μίλα ελεύθερα, π.χ. «ενδιαφέρεται, θέλει προσφορά, πάρε τηλέφωνο την Πέμπτη στις 11». "
                            "Πάτα ξανά το μικρόφωνο όταν τελειώσεις."));
    return I18n::tr(key("Πάτα το μικρόφωνο και πες τι έγινε στην κλήση."));
}

QString DictationSheetModel::errorText() const
{
    if (!m_error)
        return {};
    return I18n::trf(key("Η αναγνώριση ομιλίας σταμάτησε ({0}). Δοκίμασε ξανά ή γράψε το κείμενο."), {I18n::tr(*m_error)});
}

bool DictationSheetModel::downloading() const { return SpeechDownload::instance().active(); }

double DictationSheetModel::downloadFraction() const { return SpeechDownload::instance().fraction(); }

QString DictationSheetModel::downloadLine() const
{
    if (!downloading())
        return {};
    return I18n::trf(key("Πρώτη φορά: κατέβασμα μοντέλου φωνής ({0}%)…"),
                     {QString::number(std::lround(downloadFraction() * 100))});
}
