#pragma once

#include <QDialog>

class Tmainfrm;

// The send dialog: the queue of generated messages and the relay's answers.
class TSmsSenderfrm : public QDialog
{
    Q_OBJECT

public:
    static const QString kCaption;

    explicit TSmsSenderfrm(Tmainfrm &mainfrm);

private:
    Tmainfrm &m_main;
};
