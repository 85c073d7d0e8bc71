#pragma once

#include <QDialog>

class Tmainfrm;

// The recipient picker: marks the students or teachers who get the next message.
class Tminiselectformfrm : public QDialog
{
    Q_OBJECT

public:
    static const QString kCaption;

    explicit Tminiselectformfrm(Tmainfrm &mainfrm);

private:
    Tmainfrm &m_main;
};
