// The audit log window: what it lists and how it picks, the focused action before and after, the chain
// checked from the window, and a deleted receipt brought back by the super administrator alone.
#include "forms/audit/AuditFrm.h"
#include "receipt/AuditTrail.h"
#include "receipt/PrintableReceipts.h"
#include "receipt/ReceiptMain.h"
#include "receipt/ReceiptStore.h"
#include "storage/AppState.h"
#include "storage/Database.h"
#include "support/TestSupport.h"
#include "support/WidgetFakes.h"
#include "toolkit/grid/DataGrid.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {

// Model columns of the grid: 序号, 时间, 用户, 电脑, 操作, 单据编号, 说明.
enum Col { Id = 0, Action = 4, ReceiptNO = 5 };

TReceiptMain receipt(const QString& payer, const QString& total) {
    TReceiptMain r = SampleReceipt(0, QStringLiteral("收款员甲"));
    r.ReceiptNO.clear();
    r.Payer = payer;
    r.Total = total;
    return r;
}

struct Fixture {
    TestAppFolder app;
    FakeMessages boxes;
    FakeClock clock{QDateTime(QDate(2024, 5, 1), QTime(9, 0))};
    std::unique_ptr<TfrmAudit> audit;
    TReceiptMain kept, gone;

    explicit Fixture(const QString& power = PowerSuperAdmin) {
        CurrentUser = TUser{QStringLiteral("1"), QStringLiteral("收款员甲"), QString(), power, StatusValid};
        // 1 新增 kept, 2 新增 gone (a day later), 3 修改 kept, 4 删除 gone.
        kept = receipt(QStringLiteral("甲公司"), QStringLiteral("100.00"));
        gone = receipt(QStringLiteral("乙学校"), QStringLiteral("0.01"));
        VERIFY(ReceiptStore::create(kept).isDone());
        clock.set(QDateTime(QDate(2024, 5, 2), QTime(9, 0)));
        VERIFY(ReceiptStore::create(gone).isDone());
        TReceiptMain changed = kept;
        changed.Total = QStringLiteral("150.00");
        VERIFY(ReceiptStore::change(changed, RecordKey(kept.Id)).isDone());
        VERIFY(ReceiptStore::remove(RecordKey(gone.Id)).isDone());
        audit = std::make_unique<TfrmAudit>();
        audit->show();
        idle();
    }
    static void VERIFY(bool ok) {
        if (!ok)
            qFatal("fixture: a receipt action failed");
    }
    void idle() { QVERIFY(audit->tvAudit->waitForIdle()); }
    QAbstractItemView* view() const { return audit->tvAudit->view(); }
    QString cell(int row, int col) const { return view()->model()->index(row, col).data().toString(); }
    QStringList column(int col) const {
        QStringList out;
        for (int r = 0; r < audit->tvAudit->rowCount(); ++r)
            out << cell(r, col);
        return out;
    }
    void focus(int row) {
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {},
                          view()->visualRect(view()->model()->index(row, ReceiptNO)).center());
        idle();
    }
    // The compare table as "field|before|after|mark" lines, for the fields asked about.
    QString compared(const QString& field) const {
        QTableWidget* t = audit->tbCompare;
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->item(r, 0)->text().contains(QStringLiteral("（%1）").arg(field)))
                return QStringList{t->item(r, 1)->text(), t->item(r, 2)->text(), t->item(r, 3)->text()}.join(
                    '|');
        return QStringLiteral("(none)");
    }
};

} // namespace

class TestAuditFrm : public QObject {
    Q_OBJECT

private slots:
    // Newest first; each filter narrows the list; the focused action shows the receipt before and after
    // with exactly the changed fields marked.
    void listsPicksAndCompares() {
        Fixture f;
        QCOMPARE(f.column(Action), (QStringList{AuditTrail::DeleteReceipt, AuditTrail::ChangeReceipt,
                                                AuditTrail::NewReceipt, AuditTrail::NewReceipt}));
        QCOMPARE(f.column(Id), (QStringList{"4", "3", "2", "1"}));

        f.audit->cbbAction->setCurrentText(AuditTrail::NewReceipt);
        f.audit->btnQueryClick();
        f.idle();
        QCOMPARE(f.column(Id), (QStringList{"2", "1"}));
        f.audit->chkEndDate->setChecked(true);
        f.audit->dtpEndDate->setDate(QDate(2024, 5, 1));
        f.audit->btnQueryClick();
        f.idle();
        QCOMPARE(f.column(Id), (QStringList{"1"}));
        f.audit->chkEndDate->setChecked(false);
        f.audit->cbbAction->setCurrentIndex(0);
        f.audit->edtReceiptNO->setText(f.kept.ReceiptNO.right(3));
        f.audit->btnQueryClick();
        f.idle();
        QCOMPARE(f.column(Id), (QStringList{"3", "1"}));
        f.audit->cbbUser->setCurrentText(QStringLiteral("别人"));
        f.audit->btnQueryClick();
        f.idle();
        QCOMPARE(f.audit->tvAudit->rowCount(), 0);

        f.audit->cbbUser->setCurrentIndex(0);
        f.audit->edtReceiptNO->clear();
        f.audit->btnQueryClick();
        f.idle();
        f.focus(1); // 修改收据: at first only what changed, then every field
        QCOMPARE(f.compared("Total"), QStringLiteral("100.00|150.00|是"));
        QCOMPARE(f.compared("Payer"), QStringLiteral("(none)"));
        f.audit->chkChangedOnly->setChecked(false);
        QCOMPARE(f.compared("Total"), QStringLiteral("100.00|150.00|是"));
        QCOMPARE(f.compared("Payer"), QStringLiteral("甲公司|甲公司|"));
        QVERIFY(f.audit->lblDetail->text().contains(AuditTrail::ChangeReceipt));
        f.focus(0); // 删除收据: the receipt whole before, nothing after
        QCOMPARE(f.compared("Payer"), QStringLiteral("乙学校||是"));
        QCOMPARE(f.compared("Total"), QStringLiteral("0.01||是"));
    }

    // The chain is walked from the window: untouched it is said complete; a row edited outside the
    // program is named.
    void verifyFromTheWindow() {
        Fixture f;
        f.audit->btnVerifyClick();
        QCOMPARE(f.boxes.lastKind(), QStringLiteral("done"));
        QVERIFY(f.boxes.last().contains(QStringLiteral("共 4 条")));
        Db::exec("update tb_Audit set After = replace(After, '150.00', '15.00') where Id = 3");
        f.audit->btnVerifyClick();
        QCOMPARE(f.boxes.lastKind(), QStringLiteral("error"));
        QVERIFY(f.boxes.last().contains(QStringLiteral("第 3 条")));
    }

    // 恢复收据: for the super administrator, on a deletion only; the receipt is back with its number.
    void restoreByTheSuperAdministratorOnly() {
        {
            Fixture admin(PowerAdmin);
            QVERIFY(admin.audit->btnRestore->isHidden());
            admin.focus(0);
            admin.audit->btnRestoreClick();
            QCOMPARE(ScalarText("select count(*) from tb_ReceiptMain").toInt(), 1);
        }
        Fixture f;
        QVERIFY(!f.audit->btnRestore->isHidden());
        f.focus(1);
        QVERIFY(!f.audit->btnRestore->isEnabled()); // a change, not a deletion
        f.focus(0);
        QVERIFY(f.audit->btnRestore->isEnabled());
        QSignalSpy restored(f.audit.get(), &TfrmAudit::receiptRestored);
        f.audit->btnRestoreClick();
        QCOMPARE(restored.size(), 1);
        QCOMPARE(restored[0][0].toLongLong(), RecordKey(f.gone.Id));
        QCOMPARE(ScalarText("select ReceiptNO from tb_ReceiptMain where Id = ?", {RecordKey(f.gone.Id)}),
                 f.gone.ReceiptNO);
        QVERIFY(f.boxes.last().contains(f.gone.ReceiptNO));
        f.idle();
        QCOMPARE(f.cell(0, Action), AuditTrail::RestoreDeleted);
        // Its number is taken now: a second restore is refused and changes nothing.
        f.focus(1);
        f.audit->btnRestoreClick();
        QCOMPARE(f.boxes.lastKind(), QStringLiteral("tips"));
        QCOMPARE(ScalarText("select count(*) from tb_ReceiptMain").toInt(), 2);
    }
};

QTEST_MAIN(TestAuditFrm)
#include "tst_auditfrm.moc"
