#include "base/packlayout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <vector>

namespace PackLayout {

namespace {

// One memory the pack places: the key of its first address and the key of its size in bytes.
struct Placement
{
    const char *addressKey;
    const char *sizeKey;
};

// What a family's parts can hold: the most addresses one memory spans, each holding the pack's
// "Number of Bytes on Address" bytes where the family has that key. Every address lies in the
// 32-bit space of the images (PIC18 EEPROM, for one, sits at 0xF00000 in a HEX file).
struct Family
{
    int memoryAddressBits;
    bool widthFromPack;
    std::vector<Placement> placements;
    std::vector<const char *> addresses; // addresses of no memory of their own
    bool algorithmInRam = false; // programs through a flash algorithm run in "RAM Addr"
    std::vector<const char *> erasedWords; // the words erased memories read as
};

constexpr int kAddressBits = 32;

const std::vector<Placement> kCortexPlacements{{"Base Addr", "Flash Size"},
                                               {"RAM Addr", "RAM Size"}};

const std::vector<Placement> kPicPlacements{
        {"Flash Start Address", "Flash Size"},
        {"EEPROM Start Address", "EEPROM Size (Bytes)"},
        {"Prog Boot Address", "Prog Boot Size (Bytes)"},
        {"Config. Words Address", "Config. Words Size (Bytes)"},
        {"ICD Jump Address", "ICD Jump Size"},
        {"Device ID Address", "Device Id Size (Bytes)"},
        {"User ID Address", "User Id Size (Bytes)"},
        {"RAM Start Address", "RAM Size"},
};

const std::vector<const char *> kPicAddresses{"ICD Executive Address",
                                              "Alternative Cfg. Words Addr."};

const std::vector<const char *> kCortexErasedWords{"Empty word"};
const std::vector<const char *> kPicErasedWords{"Flash Memory Mask", "EEPROM Memory Mask"};

// A 32-bit core's memory is at most a code region (kMaxMemoryBytes); PIC10/12/16/18 parts reach
// their memories through a 22-bit table pointer, PIC24 and dsPIC parts through 24-bit program
// addresses, AVR parts through 24-bit UPDI and PDI addresses.
std::optional<Family> familyOf(const QString &architecture)
{
    if (architecture == QLatin1String("ARM") || architecture == QLatin1String("RISCV"))
        return Family{29, false, kCortexPlacements, {}, true, kCortexErasedWords};
    if (architecture == QLatin1String("PIC32"))
        return Family{29, true, kPicPlacements, kPicAddresses, false, kPicErasedWords};
    if (architecture == QLatin1String("dsPIC"))
        return Family{24, true, kPicPlacements, kPicAddresses, false, kPicErasedWords};
    if (architecture == QLatin1String("PIC"))
        return Family{22, true, kPicPlacements, kPicAddresses, false, kPicErasedWords};
    if (architecture == QLatin1String("AVR")) {
        return Family{24,
                      false,
                      {{"Flash Start Address", "Flash Size"},
                       {"Flash Physical Address", "Flash Size"},
                       {"EEPROM Start Address", "EEPROM Size (Bytes)"},
                       {"EEPROM Physical Address", "EEPROM Size (Bytes)"},
                       {"Config. Words Address", "Config. Words Size (Bytes)"},
                       {"Device ID Address", "Device Id Size (Bytes)"},
                       {"RAM Start Address", "RAM Size"}},
                      {"Boot Address"},
                      false,
                      {"Flash Memory Mask"}};
    }
    return std::nullopt;
}

// Buffer sizes in bytes, written in decimal.
const char *const kDecimalSizes[] = {"Write Buffer Size", "Erase Row Size", "Eeprom Buffer Size"};

// The most bytes one address holds on any part.
constexpr uint64_t kMaxBytesPerAddress = 4;

// An erased word is one 32-bit word on every family, however many bytes an address holds: the
// memory map repeats it every 4 bytes (a 14-bit PIC word on two bytes an address is given as
// "3FFF3FFF").
constexpr int kErasedWordHexDigits = 8;

// One text of a field, and its value when the text is a number of the field's kind.
struct Number
{
    QString text;
    std::optional<uint64_t> value;

    explicit operator bool() const { return value.has_value(); }
    uint64_t operator*() const { return *value; }
};

// The texts of `key`: one, or each of a list; a value that is no text is not judged.
QStringList textsOf(const QJsonObject &information, const char *key)
{
    const QJsonValue value = information.value(QLatin1String(key));
    QStringList texts;
    if (value.isString())
        texts << value.toString();
    else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue &element : array) {
            if (element.isString())
                texts << element.toString();
        }
    }
    return texts;
}

std::optional<uint64_t> numberOf(QString text, int base)
{
    text = text.trimmed();
    if (base == 16 && text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text.remove(0, 2);
    bool ok = false;
    const uint64_t value = text.toULongLong(&ok, base);
    return ok ? std::optional<uint64_t>(value) : std::nullopt;
}

std::vector<Number> numbersOf(const QJsonObject &information, const char *key, int base = 16)
{
    std::vector<Number> numbers;
    for (const QString &text : textsOf(information, key))
        numbers.push_back(Number{text, numberOf(text, base)});
    return numbers;
}

QString kindOf(int base)
{
    return base == 10 ? QStringLiteral("decimal") : QStringLiteral("hexadecimal");
}

// Why a text of `key` is no number of the field's kind (`positive`: nor 0); empty when each is.
QString notANumber(const char *key, const std::vector<Number> &numbers, int base, bool positive)
{
    for (const Number &number : numbers) {
        if (!number || (positive && *number == 0))
            return QStringLiteral("\"%1\" \"%2\" is not a %3%4 number")
                    .arg(QLatin1String(key), number.text,
                         positive ? QStringLiteral("positive ") : QString(), kindOf(base));
    }
    return {};
}

QString hex(uint64_t value)
{
    return QStringLiteral("0x")
            + QString::number(value, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

QString tooLarge(const char *key, const QString &value, const QString &architecture,
                 uint64_t maxBytes)
{
    return QStringLiteral("\"%1\" %2 is larger than any %3 memory can be (at most %4 bytes)")
            .arg(QLatin1String(key), value, architecture, hex(maxBytes));
}

QString outsideAddressSpace(const QString &what)
{
    return QStringLiteral("%1 lies outside the %2-bit address space (0x0 to %3)")
            .arg(what)
            .arg(kAddressBits)
            .arg(hex((uint64_t(1) << kAddressBits) - 1));
}

QString jsonKind(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a JSON boolean");
    case QJsonValue::Double:
        return QStringLiteral("a JSON number");
    case QJsonValue::Object:
        return QStringLiteral("a JSON object");
    case QJsonValue::Array:
        return QStringLiteral("a list that holds more than texts");
    default:
        return QStringLiteral("no text");
    }
}

// `value` as the pack writes it.
QString jsonText(const QJsonValue &value)
{
    const QByteArray list = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(list.mid(1, list.size() - 2));
}

// Why the value of `key` is neither a text nor a list of texts, the forms every number of a pack
// takes; empty when it is, or when the key is absent. A value of another kind would otherwise
// read as no value at all.
QString notAText(const QJsonObject &information, const char *key)
{
    const QJsonValue value = information.value(QLatin1String(key));
    if (value.isUndefined() || value.isString())
        return {};
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        if (std::all_of(array.begin(), array.end(),
                        [](const QJsonValue &element) { return element.isString(); }))
            return {};
    }
    return QStringLiteral("\"%1\" %2 is %3, not a text as the field takes")
            .arg(QLatin1String(key), jsonText(value), jsonKind(value));
}

// Why a field of `family` holds a value that is no text, a text that is no number of its kind, or
// a flash size of 0; or, for a family whose flash algorithm runs in RAM, a RAM of 0 bytes or a
// RAM field that names none; empty when none does.
QString textProblem(const QJsonObject &information, const Family &family)
{
    // A part without program memory is nothing to program; any other memory of size 0 is one the
    // part does not have, and a buffer size of 0 fails the operation that needs it. The flash
    // algorithm of an ARM or RISC-V part runs in its RAM, which no part lacks.
    const auto positive = [&](const char *key) {
        return qstrcmp(key, "Flash Size") == 0
                || (family.algorithmInRam && qstrcmp(key, "RAM Size") == 0);
    };
    QString problem;
    const auto judge = [&](const char *key, int base) {
        if (problem.isEmpty())
            problem = notAText(information, key);
        if (problem.isEmpty() && family.algorithmInRam
            && (qstrcmp(key, "RAM Addr") == 0 || qstrcmp(key, "RAM Size") == 0)
            && information.contains(QLatin1String(key)) && textsOf(information, key).isEmpty())
            problem = QStringLiteral("\"%1\" [] names no RAM, and the flash algorithm runs in "
                                     "RAM")
                              .arg(QLatin1String(key));
        if (problem.isEmpty())
            problem = notANumber(key, numbersOf(information, key, base), base, positive(key));
    };
    if (family.widthFromPack)
        judge("Number of Bytes on Address", 16);
    for (const Placement &placement : family.placements) {
        judge(placement.addressKey, 16);
        judge(placement.sizeKey, 16);
    }
    for (const char *key : family.addresses)
        judge(key, 16);
    for (const char *key : kDecimalSizes)
        judge(key, 10);
    return problem;
}

// Why an erased word of `family` is no text, no hexadecimal number, or wider than the memory's
// word; empty when each fits. Read as 0 it would pad and compare the image with zeros where the
// erase leaves the part's erased value, so that only the verify after the erase and the write
// found it.
QString erasedWordProblem(const QJsonObject &information, const Family &family)
{
    for (const char *key : family.erasedWords) {
        const QString problem = notAText(information, key);
        if (!problem.isEmpty())
            return problem;
        for (const QString &text : textsOf(information, key)) {
            QString digits = text.trimmed();
            if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
                digits.remove(0, 2);
            const bool hexadecimal = !digits.isEmpty()
                    && std::all_of(digits.cbegin(), digits.cend(), [](QChar c) {
                           const char16_t u = c.unicode();
                           return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f')
                                   || (u >= u'A' && u <= u'F');
                       });
            if (!hexadecimal)
                return QStringLiteral("\"%1\" \"%2\" is not a hexadecimal number")
                        .arg(QLatin1String(key), text);
            while (digits.size() > 1 && digits.front() == QLatin1Char('0'))
                digits.remove(0, 1);
            if (digits.size() > kErasedWordHexDigits)
                return QStringLiteral("\"%1\" \"%2\" is wider than the memory's word (at most "
                                      "%3 bits, 0xFFFFFFFF)")
                        .arg(QLatin1String(key), text)
                        .arg(kErasedWordHexDigits * 4);
        }
    }
    return {};
}

} // namespace

QString problem(const QJsonObject &information)
{
    const QString architecture = information.value(QLatin1String("Architecture")).toString();
    const std::optional<Family> family = familyOf(architecture);
    if (!family)
        return {};
    const QString text = textProblem(information, *family);
    if (!text.isEmpty())
        return text;
    constexpr uint64_t kAddressSpace = uint64_t(1) << kAddressBits;

    uint64_t width = 1;
    if (family->widthFromPack) {
        const auto widths = numbersOf(information, "Number of Bytes on Address");
        if (!widths.empty()) {
            if (*widths.front() > kMaxBytesPerAddress)
                return QStringLiteral("\"Number of Bytes on Address\" %1 is more than a part's "
                                      "address holds (at most %2)")
                        .arg(*widths.front())
                        .arg(kMaxBytesPerAddress);
            if (*widths.front() != 0)
                width = *widths.front(); // 0: the memory map warns and takes one byte
        }
    }
    const uint64_t maxBytes = std::min<uint64_t>(
            kMaxMemoryBytes, (uint64_t(1) << family->memoryAddressBits) * width);

    for (const Placement &placement : family->placements) {
        const auto starts = numbersOf(information, placement.addressKey);
        const auto sizes = numbersOf(information, placement.sizeKey);
        for (const Number &size : sizes) {
            if (*size > maxBytes)
                return tooLarge(placement.sizeKey, hex(*size), architecture, maxBytes);
        }
        for (size_t i = 0; i < starts.size(); ++i) {
            const uint64_t start = *starts[i];
            // A list of sizes pairs with a list of addresses; a single size with each address.
            const uint64_t size
                    = i < sizes.size() ? *sizes[i] : (sizes.size() == 1 ? *sizes[0] : 0);
            const uint64_t addresses = (size + width - 1) / width;
            if (start >= kAddressSpace || start + addresses > kAddressSpace) {
                const QString what = addresses == 0
                        ? QStringLiteral("\"%1\" %2").arg(QLatin1String(placement.addressKey),
                                                          hex(start))
                        : QStringLiteral("\"%1\" %2 from \"%3\" %4")
                                  .arg(QLatin1String(placement.sizeKey), hex(size),
                                       QLatin1String(placement.addressKey), hex(start));
                return outsideAddressSpace(what);
            }
        }
    }
    for (const char *key : family->addresses) {
        for (const Number &address : numbersOf(information, key)) {
            if (*address >= kAddressSpace)
                return outsideAddressSpace(
                        QStringLiteral("\"%1\" %2").arg(QLatin1String(key), hex(*address)));
        }
    }
    for (const char *key : kDecimalSizes) {
        for (const Number &size : numbersOf(information, key, 10)) {
            if (*size > maxBytes)
                return tooLarge(key, QString::number(*size), architecture, maxBytes);
        }
    }
    return erasedWordProblem(information, *family);
}

} // namespace PackLayout
