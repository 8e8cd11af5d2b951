#pragma once

#include <QString>

// One To entry of a message: a display name (may be empty) and an address.
struct MailRecipient
{
    QString name;
    QString address;

    friend bool operator==(const MailRecipient &, const MailRecipient &) = default;
};
