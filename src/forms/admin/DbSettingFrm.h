#pragma once

#include "storage/ServerSettings.h"
#include "toolkit/widgets/BaseFrm.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

// Where this desk keeps its receipts: the file beside the program or the office's server. The super
// administrator fills the server in, tries it, and saves; the program uses it from its next start.
class TfrmDbSetting : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmDbSetting(QWidget* parent = nullptr);

    QRadioButton* rbLocal = nullptr;
    QRadioButton* rbServer = nullptr;
    QLineEdit* edtHost = nullptr;
    QSpinBox* edtPort = nullptr;
    QLineEdit* edtDatabase = nullptr;
    QLineEdit* edtUser = nullptr;
    QLineEdit* edtPassword = nullptr;
    QComboBox* cbbSSLMode = nullptr;
    QLabel* lblMsg = nullptr;
    QPushButton* btnTest = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnClose = nullptr;

    DbMode collectedMode() const;
    ServerSettings collectedSettings() const;
    bool isTesting() const { return m_testing; }

public slots:
    void btnTestClick();
    void btnSaveClick();

signals:
    void testFinished(); // the answer of 测试连接 is on the message line

private:
    void loadSettings();
    void modeChanged();
    void showPasswordHint();
    void showTestResult(const QString& text);

    bool m_testing = false;
};
