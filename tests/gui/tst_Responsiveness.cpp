// The window keeps answering while the device thread works: at 1 ms per transfer, no gap of its
// event loop during any operation comes near what a person notices. A busy machine stalls any
// process now and then; a stall of the window's own shows in every run, so an operation over the
// mark is measured again and its best run counts.
#include "WindowProbe.h"

#include <QTest>

#include <algorithm>
#include <memory>

class TestResponsiveness : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { FRuntime = std::make_unique<WindowProbe::PrivateRuntime>(); }

    void theEventLoopNeverStallsDuringDongleWork_data() {
        QTest::addColumn<QString>("operation");
        for (const std::string& operation : WindowProbe::Operations())
            QTest::newRow(operation.c_str()) << QString::fromStdString(operation);
    }

    void theEventLoopNeverStallsDuringDongleWork() {
        QFETCH(QString, operation);
        constexpr std::chrono::milliseconds Noticeable{50};
        constexpr int Runs = 3;
        const std::string name = operation.toStdString();
        WindowProbe::Figure best = WindowProbe::Measure(name);
        for (int run = 1; run < Runs && best.Done && best.LongestGap >= Noticeable; ++run) {
            const WindowProbe::Figure again = WindowProbe::Measure(name);
            QVERIFY2(again.Done, (name + ": " + again.Failure).c_str());
            best.LongestGap = std::min(best.LongestGap, again.LongestGap);
        }
        qInfo("%s: longest gap %.1f ms over %lld ms", name.c_str(),
              static_cast<double>(best.LongestGap.count()) / 1000.0,
              static_cast<long long>(best.Duration.count()));
        QVERIFY2(best.Done, (name + ": " + best.Failure).c_str());
        QVERIFY2(best.LongestGap < Noticeable, name.c_str());
    }

    void cleanupTestCase() { FRuntime.reset(); }

private:
    std::unique_ptr<WindowProbe::PrivateRuntime> FRuntime;
};

QTEST_MAIN(TestResponsiveness)
#include "tst_Responsiveness.moc"
