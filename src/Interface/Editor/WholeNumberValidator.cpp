#include "Interface/Editor/WholeNumberValidator.h"

#include <QRegularExpression>

WholeNumberValidator::WholeNumberValidator(qint64 bottom, qint64 top, QObject *parent)
    : QValidator(parent), m_bottom(bottom), m_top(top)
{
    Q_ASSERT(bottom <= 0 && top >= 0);
}

QValidator::State WholeNumberValidator::validate(QString &input, int &) const
{
    if (input.isEmpty() || (input == QLatin1String("-") && m_bottom < 0))
        return Intermediate;
    // Plain digits only: no blanks, signs but a leading minus, group or decimal
    // separators, which the stored integer could not take.
    static const QRegularExpression digits(QStringLiteral("^-?[0-9]+$"));
    if (!digits.match(input).hasMatch())
        return Invalid;
    bool ok = false;
    const qint64 value = input.toLongLong(&ok);
    return ok && value >= m_bottom && value <= m_top ? Acceptable : Invalid;
}

void WholeNumberValidator::fixup(QString &input) const
{
    if (input.isEmpty() || input == QLatin1String("-"))
        input = QStringLiteral("0");
}
