// The update manifest check, on raw manifest text and on payloads signed with a test key (so the
// field rules are reached). A bad manifest is refused with an error, never a crash, and a release
// that passes points at the channel's own host.

#include "fuzz_support.h"

#include "update_fixture.h"
#include "update_service.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const SigningKey key;
    static const UpdateChannel channel{QUrl(QStringLiteral("https://updates.example.test")), key.publicKey(),
                                       QStringLiteral("gr.brontavela.test")};
    const QByteArray rest = fuzz::bytes(data + 1, size - 1);
    // Even first byte: the rest is a payload, signed here; odd: the rest is the manifest itself.
    const QString manifest = data[0] % 2 == 0 ? QString::fromUtf8(manifestOf(rest, key.sign(rest))) : QString::fromUtf8(rest);
    try {
        const UpdateRelease release = verifyUpdateManifest(manifest, channel);
        fuzz::check(release.url.scheme() == u"https" && release.url.host() == channel.origin.host()
                        && release.url.userInfo().isEmpty(),
                    "a release from another host", release.url.toString());
        fuzz::check(release.size > 0 && release.size <= maxInstallerBytes, "a release size out of range",
                    QString::number(release.size));
        fuzz::check(release.build > 0, "a release build out of range", QString::number(release.build));
        (void)release.newerThan(QStringLiteral("1.2.3"), 7);
    } catch (const std::exception &) {
        // Refused, as it should be for nearly every input.
    }
    return 0;
}
