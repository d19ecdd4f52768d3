// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef FORM_CSLVALIDATOR_H
#define FORM_CSLVALIDATOR_H

#include <QRegularExpressionValidator>

// Accepts a comma-separated list whose every element, empty ones included,
// matches the expression as a whole. The input is never changed.
class CslValidator : public QRegularExpressionValidator
{
public:
    CslValidator(const QRegularExpression &rx, QObject *parent);

    // The first element that is not Acceptable decides the result;
    // otherwise Acceptable.
    State validate(QString &input, int &pos) const override;
};

#endif
