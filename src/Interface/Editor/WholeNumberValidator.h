#pragma once

#include <QValidator>

// Lets a text field hold only a whole number from `bottom` to `top`, in plain
// digits with an optional leading minus: what the profile file stores as an
// integer. Without it "3600s" or "1.5" would be stored as 0 without a word.
// The range holds 0, so every number on its way to one in range is in range
// itself; an empty field, or a lone minus, stands for 0 once the field is left.
class WholeNumberValidator : public QValidator
{
    Q_OBJECT

public:
    WholeNumberValidator(qint64 bottom, qint64 top, QObject *parent = nullptr);

    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

private:
    qint64 m_bottom;
    qint64 m_top;
};
