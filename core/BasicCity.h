// One City: the Mayor, the PostMaster, the six documents and the six folders, held by value in the
// order the City is built, with every link between them wired. The window holds one, and so do
// marvale-cities (many), the tests, the fuzz target and the benchmarks.
//
// The core does not know the PostMaster (it lives in the channel layer, over the driver): the layer
// that owns the City names it, e.g. `ChannelCity` in channel/PostMaster.h; tests name a recorder.
#pragma once

#include <type_traits>
#include <utility>

#include "Documents.h"
#include "Mayor.h"
#include "Seams.h"

// The City's protocol objects, wired into the initial configuration: folder 0 holds the KingsDocument
// on envelope 0, folder 1 the MayorsDocument (transmit, no envelope yet), the document lists hold the
// six documents, and every document serves `mayor`. BasicCity holds them and calls this.
struct CityParts {
    Mayor& mayor;
    PostMasterLink& postMaster;
    KingsDocument& kingsDocument;
    MayorsDocument& mayorsDocument;
    TempSensorDocument& sensor1;
    TempSensorDocument& sensor2;
    TempShowDocument& show1;
    TempShowDocument& show2;
    Folder (&folders)[MaxFolders];
};
void WireCity(const CityParts& city);

namespace city_detail {
// Whether the PostMaster hands what it reads to a Mayor of its own (`postMaster.SetMayor`).
template <class P, class = void> struct ReadsIntoMayor : std::false_type {
};
template <class P>
struct ReadsIntoMayor<P, std::void_t<decltype(std::declval<P&>().SetMayor(static_cast<Mayor*>(nullptr)))>>
    : std::true_type {
};
}  // namespace city_detail

template <class PostMasterT, class KingsDocumentT = KingsDocument> class BasicCity {
public:
    // Wires the City into its initial configuration: folder 0 holds the KingsDocument on envelope 0,
    // folder 1 the MayorsDocument, the lists hold the six documents, every document serves the Mayor,
    // the Mayor and the PostMaster know each other. `observer` watches the City: its redraws, messages
    // and driver errors go there; null drops them until SetObserver.
    explicit BasicCity(CityObserver* observer = nullptr)
    {
        WireCity({mayor, postMaster, kingsDocument, mayorsDocument, sensorDocument1, sensorDocument2,
                  showDocument1, showDocument2, folders});
        if constexpr (city_detail::ReadsIntoMayor<PostMasterT>::value)
            postMaster.SetMayor(&mayor);
        mayor.SetObserver(observer);
    }
    BasicCity(const BasicCity&) = delete;
    BasicCity& operator=(const BasicCity&) = delete;

    // The sliders the sensor documents read and the bars the show documents set.
    void AttachControls(TrackBarControl& trackBar1, TrackBarControl& trackBar2,
                        ProgressBarControl& progressBar1, ProgressBarControl& progressBar2)
    {
        sensorDocument1.trackBar = &trackBar1;
        sensorDocument2.trackBar = &trackBar2;
        showDocument1.progressBar = &progressBar1;
        showDocument2.progressBar = &progressBar2;
    }

    void SetObserver(CityObserver* observer) { mayor.SetObserver(observer); }
    CityObserver* Observer() const { return mayor.observer; }

    Mayor mayor;
    PostMasterT postMaster;
    KingsDocumentT kingsDocument;
    MayorsDocument mayorsDocument;
    TempSensorDocument sensorDocument1;
    TempSensorDocument sensorDocument2;
    TempShowDocument showDocument1;
    TempShowDocument showDocument2;
    Folder folders[MaxFolders];
};
