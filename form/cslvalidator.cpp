// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "cslvalidator.h"

#include <QStringList>

// Judges a list by splitting it at the commas and running the base class's expression check on a
// copy of each element; empty input counts as one empty element.
CslValidator::CslValidator(const QRegularExpression &rx, QObject *parent)
    : QRegularExpressionValidator(rx, parent)
{
}

QValidator::State CslValidator::validate(QString &input, int &pos) const
{
    const QStringList parts = input.split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (const QString &part : parts) {
        QString element = part;
        const State state = QRegularExpressionValidator::validate(element, pos);
        if (state != Acceptable)
            return state;
    }
    return Acceptable;
}
