#pragma once

#include <QDialog>

class Tmainfrm;

// The SMS account settings dialog.
class TSmsSettingsfrm : public QDialog
{
    Q_OBJECT

public:
    static const QString kCaption;

    explicit TSmsSettingsfrm(Tmainfrm &mainfrm);

private:
    Tmainfrm &m_main;
};
