// Every PL/pgSQL function of the backend, the local stand-in's included, through plpgsql_check
// with its extra warnings: a reference to a missing table or column, a wrong type, a variable
// never read, a path without a return. Trigger functions are checked against the table of each of
// their triggers, with the transition tables those triggers name. Any error or warning fails the
// test and is listed with its function; the few findings the checker gets wrong are named below
// one by one.
#include "test_backend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtTest>

#include <iterator>

namespace {

// One row per function and table: a trigger function once for every table with a trigger on
// it, with the union of those triggers' transition tables (one function serves the insert,
// update and delete triggers of a table and reads old_rows or new_rows as the operation has
// them); other functions once, without a table.
const char kFindings[] = R"SQL(
with targets as (
  select p.oid as fn, n.nspname || '.' || p.proname as name, coalesce(t.tgrelid, 0) as relid,
         max(t.tgoldtable::text)::name as oldtable, max(t.tgnewtable::text)::name as newtable
  from pg_proc p
  join pg_namespace n on n.oid = p.pronamespace
  join pg_language l on l.oid = p.prolang
  left join pg_trigger t on t.tgfoid = p.oid and not t.tgisinternal
  where l.lanname = 'plpgsql' and n.nspname not in ('pg_catalog', 'information_schema')
  group by p.oid, n.nspname, p.proname, t.tgrelid
)
select coalesce(json_agg(json_build_object(
         'name', t.name, 'function', t.fn::regprocedure::text,
         'table', case when t.relid <> 0 then t.relid::regclass::text end,
         'level', c.level, 'sqlstate', c.sqlstate, 'line', c.lineno, 'message', c.message,
         'detail', c.detail) order by t.name, t.relid, c.lineno), '[]')
from targets t,
     extensions.plpgsql_check_function_tb(t.fn, t.relid, fatal_errors => false, extra_warnings => true,
                                          oldtable => t.oldtable, newtable => t.newtable) c
)SQL";

// The schemas whose PL/pgSQL functions were checked, with how many.
const char kChecked[] = R"SQL(
select json_object_agg(n.nspname, n.functions) from (
  select n.nspname, count(*) as functions
  from pg_proc p join pg_namespace n on n.oid = p.pronamespace join pg_language l on l.oid = p.prolang
  where l.lanname = 'plpgsql' and n.nspname not in ('pg_catalog', 'information_schema')
  group by n.nspname) n
)SQL";

struct KnownFalseFinding {
    const char *function;
    const char *sqlstate;
    const char *reason;
};

// Findings the checker reports where there is nothing to fix, each for one function only.
const KnownFalseFinding kKnownFalse[] = {
    // The code is drawn in a loop without an exit that only its return leaves; the checker
    // does not see that control cannot fall out of the loop.
    {"public.create_team_invite", "2F005", "an endless loop left only by its return"},
    // Decides again after a teammate's concurrent first save, in a loop without an exit that
    // only a return or an error leaves.
    {"public.save_business_status", "2F005", "an endless loop left only by its return"},
};

QString describe(const QJsonObject &f)
{
    QString text = f.value(QLatin1String("function")).toString();
    if (!f.value(QLatin1String("table")).isNull())
        text += QLatin1String(" on ") + f.value(QLatin1String("table")).toString();
    text += QStringLiteral(": %1 %2").arg(f.value(QLatin1String("level")).toString(), f.value(QLatin1String("sqlstate")).toString());
    if (!f.value(QLatin1String("line")).isNull())
        text += QStringLiteral(" at line %1").arg(f.value(QLatin1String("line")).toInt());
    text += QLatin1String(": ") + f.value(QLatin1String("message")).toString();
    if (!f.value(QLatin1String("detail")).toString().isEmpty())
        text += QLatin1String(" (") + f.value(QLatin1String("detail")).toString() + QLatin1Char(')');
    return text;
}

} // namespace

class TestSchemaFunctions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_backend.start(QStringLiteral("create extension if not exists plpgsql_check schema extensions")),
                 qPrintable(m_backend.errorString() + QStringLiteral("\n(plpgsql_check comes with scripts/bootstrap)")));
    }

    // The stand-in's own functions (the change feed's capture, the gateway's catalogue signal)
    // are checked beside the application's.
    void checksEverySchema()
    {
        QString error;
        const QJsonObject checked = QJsonDocument::fromJson(m_backend.value(QLatin1String(kChecked), &error)).object();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        for (const char *schema : {"public", "realtime", "brontavela_meta"})
            QVERIFY2(checked.value(QLatin1String(schema)).toInt() > 0, schema);
    }

    void noFindings()
    {
        QString error;
        const QByteArray json = m_backend.value(QLatin1String(kFindings), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QJsonArray findings = QJsonDocument::fromJson(json).array();

        QStringList reported;
        QSet<int> knownSeen;
        for (const QJsonValue &value : findings) {
            const QJsonObject f = value.toObject();
            int known = -1;
            for (int i = 0; i < int(std::size(kKnownFalse)); ++i) {
                if (f.value(QLatin1String("name")).toString() == QLatin1String(kKnownFalse[i].function)
                    && f.value(QLatin1String("sqlstate")).toString() == QLatin1String(kKnownFalse[i].sqlstate))
                    known = i;
            }
            if (known >= 0)
                knownSeen.insert(known);
            else
                reported << describe(f);
        }
        // An exception the checker no longer needs goes, so it cannot hide a real finding later.
        for (int i = 0; i < int(std::size(kKnownFalse)); ++i) {
            if (!knownSeen.contains(i))
                reported << QStringLiteral("%1: the known %2 (%3) is no longer reported; drop its exception")
                                .arg(QLatin1String(kKnownFalse[i].function), QLatin1String(kKnownFalse[i].sqlstate),
                                     QLatin1String(kKnownFalse[i].reason));
        }
        QVERIFY2(reported.isEmpty(), qPrintable(QLatin1Char('\n') + reported.join(QLatin1Char('\n'))));
    }

private:
    TestBackend m_backend;
};

QTEST_GUILESS_MAIN(TestSchemaFunctions)
#include "tst_schema_functions.moc"
