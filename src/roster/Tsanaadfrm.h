#pragma once

#include <QDialog>

class Tmainfrm;

// The roster import dialog: writes the roster workbook and imports a filled one.
class Tsanaadfrm : public QDialog
{
    Q_OBJECT

public:
    static const QString kCaption;

    explicit Tsanaadfrm(Tmainfrm &mainfrm);

private:
    Tmainfrm &m_main;
};
