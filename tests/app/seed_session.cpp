// Writes one entry into the system's secure store, so a run of the real application can start with
// a stored session: seed_session <key> <value>. Used by hand and by the end-to-end check.
#include "stores/keychain_secure_store.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: seed_session <key> <value>\n");
        return 2;
    }
    KeychainSecureStore store;
    int code = 1;
    QTimer::singleShot(0, [&] {
        [](KeychainSecureStore &store, QString key, QString value, int &code) -> QCoro::Task<> {
            try {
                co_await store.write(key, value);
                code = 0;
            } catch (const std::exception &error) {
                std::fprintf(stderr, "seed_session: %s\n", error.what());
            }
            QCoreApplication::exit(code);
        }(store, args[1], args[2], code);
    });
    app.exec();
    return code;
}
