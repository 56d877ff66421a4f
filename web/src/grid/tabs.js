// The tab list as the grid's modules read it: the tabs service initGrid is
// handed (see index.js). Until then the grid knows no tab.
let tabs = null;
export const useTabs = (service) => { tabs = service; };

export const getTabs = () => (tabs ? tabs.getTabs() : []);
export const getActiveTabId = () => (tabs ? tabs.getActiveTabId() : null);
export const setActiveTabId = (id) => tabs.setActiveTabId(id);
export const renderTabs = () => (tabs ? tabs.renderTabs() : undefined);
export const switchTab = (id) => tabs.switchTab(id);
export const tabDisplayLabel = (tab) => tabs.tabDisplayLabel(tab);
export const tabProjectLabel = (tab) => tabs.tabProjectLabel(tab);
export const wantAllOutput = () => tabs.wantAllOutput();
