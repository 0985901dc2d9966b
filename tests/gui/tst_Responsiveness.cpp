// The window keeps answering while the device thread works: at 1 ms per transfer, no gap of its
// event loop during a login, a list pick or "Reset Lock" comes near what a person notices.
#include "WindowProbe.h"

#include <QTest>

class TestResponsiveness : public QObject {
    Q_OBJECT

private slots:
    void theEventLoopNeverStallsDuringDongleWork() {
        constexpr std::chrono::milliseconds Noticeable{50};
        for (const WindowProbe::Figure& figure : WindowProbe::MeasureAll()) {
            qInfo("%s: longest gap %.1f ms over %lld ms", figure.Operation.c_str(),
                  static_cast<double>(figure.LongestGap.count()) / 1000.0,
                  static_cast<long long>(figure.Duration.count()));
            QVERIFY2(figure.Done, figure.Operation.c_str());
            QVERIFY2(figure.LongestGap < Noticeable, figure.Operation.c_str());
        }
    }
};

QTEST_MAIN(TestResponsiveness)
#include "tst_Responsiveness.moc"
