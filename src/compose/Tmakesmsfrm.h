#pragma once

#include <QDialog>

class Tmainfrm;

// The compose dialog: the audience's templates, the chosen text and its variable boxes.
class Tmakesmsfrm : public QDialog
{
    Q_OBJECT

public:
    static const QString kCaption;

    explicit Tmakesmsfrm(Tmainfrm &mainfrm);

private:
    Tmainfrm &m_main;
};
