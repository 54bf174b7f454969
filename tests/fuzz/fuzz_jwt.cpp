// The gateway's token check, on raw tokens and on claims signed with the test secret (so the
// claim rules are reached). It answers every token with a status and never names the token.

#include "fuzz_support.h"

#include "jwt.h"

namespace {

const QByteArray kSecret = QByteArrayLiteral("fuzz-secret-at-least-32-characters-long");
constexpr qint64 kNow = 1767225600;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest = fuzz::bytes(data + 1, size - 1);
    // Even first byte: the rest is a claims text, signed here; odd: the rest is a token.
    const QByteArray token = data[0] % 2 == 0 ? gateway::signHs256(rest, kSecret) : rest;
    const gateway::JwtCheck check = gateway::verifyHs256(token, kSecret, kNow);
    // A real token has its dots (none of the fixed messages has one), so a short run of words
    // that happens to be a piece of a message is not taken for an echoed token.
    if (token.size() >= 8 && token.contains('.'))
        fuzz::check(!check.message.toUtf8().contains(token), "the check's message holds the token", check.message);
    if (check.status == gateway::JwtCheck::Status::Valid) {
        fuzz::check(data[0] % 2 == 0 || gateway::verifyHs256(token, kSecret + "x", kNow).status
                                            == gateway::JwtCheck::Status::BadSignature,
                    "a token valid under any secret", QString::fromLatin1(token));
        const QJsonValue exp = check.claims.value(QLatin1String("exp"));
        fuzz::check(!exp.isDouble() || exp.toDouble() > double(kNow), "an expired token passed", QString::fromLatin1(token));
        const QJsonValue nbf = check.claims.value(QLatin1String("nbf"));
        fuzz::check(!nbf.isDouble() || nbf.toDouble() < double(kNow + 1), "a token from the future passed",
                    QString::fromLatin1(token));
    }
    return 0;
}
