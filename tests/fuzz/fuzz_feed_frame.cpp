// The change feed's frames: the gateway's reading of what a client sends (the frame, then the
// filters of a join), and the application's reading of the rows a change carries.

#include "fuzz_support.h"

#include "backend/realtime_client.h"
#include "realtime_filter.h"

#include <QJsonArray>
#include <QJsonDocument>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = fuzz::text(data, size);
    const gateway::FeedFrame frame = gateway::parseFeedFrame(text);

    // Written back as a version 1 frame, it reads the same.
    if (!frame.topic.isEmpty() && !frame.event.isEmpty()) {
        const QJsonObject written{{QStringLiteral("topic"), frame.topic}, {QStringLiteral("event"), frame.event},
                                  {QStringLiteral("ref"), frame.ref}, {QStringLiteral("join_ref"), frame.joinRef},
                                  {QStringLiteral("payload"), frame.payload}};
        const gateway::FeedFrame again =
            gateway::parseFeedFrame(QString::fromUtf8(QJsonDocument(written).toJson(QJsonDocument::Compact)));
        fuzz::check(again.topic == frame.topic && again.event == frame.event && again.ref == frame.ref
                        && again.joinRef == frame.joinRef && again.payload == frame.payload,
                    "a frame read otherwise once written back", text);
    }

    // A join's bindings and their filters.
    const QJsonArray bindings =
        frame.payload.value(QStringLiteral("config")).toObject().value(QStringLiteral("postgres_changes")).toArray();
    for (const QJsonValue &binding : bindings) {
        const QString filterText = binding.toObject().value(QStringLiteral("filter")).toString();
        QString error;
        if (const auto filter = gateway::parseFeedFilter(filterText, &error)) {
            fuzz::check(!filter->column.isEmpty(), "a filter without a column", filterText);
            fuzz::check(filter->op == u"in" ? filter->value.startsWith(u'{') && filter->value.endsWith(u'}')
                                            : filter->sqlOperator() != nullptr,
                        "a filter the database cannot be asked", filterText);
        } else {
            fuzz::check(!error.isEmpty(), "a filter refused without a message", filterText);
        }
    }
    // Any text is also tried as a filter on its own.
    QString error;
    (void)gateway::parseFeedFilter(text, &error);

    // A change as the application receives it: the row's text values turned into JSON types.
    const QJsonObject change = frame.payload.value(QStringLiteral("data")).toObject();
    const QJsonArray columns = change.value(QStringLiteral("columns")).toArray();
    (void)PostgresChangePayload::convertRecord(columns, change.value(QStringLiteral("record")).toObject());
    (void)PostgresChangePayload::convertRecord(columns, change.value(QStringLiteral("old_record")).toObject());
    return 0;
}
